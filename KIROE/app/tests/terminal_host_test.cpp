// The terminal host: its key decoding and its screen on their own, and the whole
// program under tmux typing "kyouhaiitenkidesune" and Enter into its field.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "kiroe/hosts/mac_keys.hpp"
#include "kiroe/hosts/terminal_host.hpp"
#include "kiroe/platform/testing/desktop_fakes.hpp"
#include "process_support.hpp"

namespace kiroe::hosts {
namespace {

using namespace platform::modifier_flag;

// Each byte string is what a terminal sends for one key press, and must decode to exactly one key
// event with the Mac key code, modifiers and characters.
TEST(TerminalKeys, DecodesWhatTerminalsSend) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint16_t code;
    platform::ModifierFlags mods;
    std::string chars;
  };
  // In the sequences with a modifier the number after the semicolon is 1 plus the modifier bits: 2
  // is shift (1+1) and 5 is control (1+4). Keys sent as escape sequences carry no characters. Code
  // 0 in the last row is the real Mac code of the A key, not a missing value.
  const std::vector<Case> cases = {
      {"letter", "k", 40, 0, "k"},
      {"capital", "K", 40, kShift, "K"},
      {"digit", "3", 20, 0, "3"},
      {"space", " ", mac_key::kSpace, 0, " "},
      {"return", "\r", mac_key::kReturn, 0, "\r"},
      {"backspace", "\x7f", mac_key::kDelete, 0, "\x7f"},
      {"tab", "\t", mac_key::kTab, 0, "\t"},
      {"left", "\x1b[D", mac_key::kLeft, 0, ""},
      {"up in application mode", "\x1bOA", mac_key::kUp, 0, ""},
      {"shift+right", "\x1b[1;2C", mac_key::kRight, kShift, ""},
      {"control+left", "\x1b[1;5D", mac_key::kLeft, kControl, ""},
      {"F6", "\x1b[17~", mac_key::kF6, 0, ""},
      {"F7", "\x1b[18~", mac_key::kF7, 0, ""},
      {"F8", "\x1b[19~", mac_key::kF8, 0, ""},
      {"F9", "\x1b[20~", mac_key::kF9, 0, ""},
      {"F10", "\x1b[21~", mac_key::kF10, 0, ""},
      {"shift+F10", "\x1b[21;2~", mac_key::kF10, kShift, ""},
      {"F12", "\x1b[24~", mac_key::kF12, 0, ""},
      {"control+a", "\x01", 0, kControl, "\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new decoder per case, so bytes held back by one case cannot change the next.
    TerminalKeyDecoder d;
    const auto got = d.feed(c.bytes);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, TerminalInput::Key);
    EXPECT_EQ(got[0].event.key_code, c.code);
    EXPECT_EQ(got[0].event.modifier_flags, c.mods);
    EXPECT_EQ(got[0].event.characters, c.chars);
  }
}

// One decoder is used throughout, so each step also relies on the previous one having left no
// pending bytes behind.
TEST(TerminalKeys, QuitKeysLoneEscapeAndSplitSequences) {
  TerminalKeyDecoder d;
  for (const char* quit : {"\x03", "\x04"}) EXPECT_EQ(d.feed(quit).at(0).kind, TerminalInput::Quit);
  EXPECT_TRUE(d.feed("\x1b").empty());  // perhaps a sequence
  // The decoder cannot tell a lone Escape from the start of a sequence by the byte alone; flush
  // settles it as the Escape key.
  const auto esc = d.flush();
  ASSERT_EQ(esc.size(), 1u);
  EXPECT_EQ(esc[0].event.key_code, mac_key::kEscape);
  EXPECT_TRUE(d.feed("\x1b[1").empty());  // a sequence cut between two reads
  // Joined with the held bytes this completes "\x1b[17~", which is F6, and the "a" after it is a
  // key of its own.
  const auto rest = d.feed("7~a");
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].event.key_code, mac_key::kF6);
  EXPECT_EQ(rest[1].event.characters, "a");
  EXPECT_TRUE(d.feed("\x1b[99~\xe3\x81\x82").empty());  // unknown sequence and non-ASCII: dropped
}

TEST(TerminalScreen, MarksTheCompositionAndDrawsTheWindowUnderTheLine) {
  platform::testing::FakeDesktop desktop;
  platform::TextField field;
  field.set_text("前", 1);
  // Offsets count characters: the single underline covers all three, and the thick one covers the
  // third, so the two overlap on it.
  field.set_marked_text({"今日は", {{0, 3, platform::UnderlineStyle::Single}, {2, 1, platform::UnderlineStyle::Thick}}},
                        {3, 0}, platform::kNoRange);
  const std::string s = render_screen({&field, nullptr, nullptr, "status"});
  // The first two characters are only underlined (4); the third, under the thick underline, is
  // bold, underlined and reversed (1;4;7). Each run ends with a reset, so attributes do not leak
  // into the next.
  EXPECT_NE(s.find("> 前\x1b[0m\x1b[4m今日\x1b[0m\x1b[1;4;7mは\x1b[0m"), std::string::npos) << s;
  EXPECT_NE(s.find("status"), std::string::npos);
}

// tmux driving the real program: keys in with send-keys, the screen out with capture-pane.
class Tmux {
 public:
  // The process id in the socket name gives each test process its own tmux server, apart from any
  // server already running for the user.
  explicit Tmux(const std::filesystem::path& scratch)
      : scratch_(scratch), socket_("kiroe-test-" + std::to_string(getpid())) {}
  // Runs on an early return from a failed assertion too, so no server is left behind. It still
  // writes captured output to the scratch folder, so the tests declare the TempDir before the Tmux
  // object, which is then destroyed first.
  ~Tmux() { run({"kill-server"}); }
  // Every command goes through here so that it reaches the private socket. Each call overwrites
  // the captured files of the one before.
  kiroe::test::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", socket_});
    return kiroe::test::run_program(args, scratch_);
  }
  // `escapes` keeps the colour and underline sequences in the text. Without it the pane comes back
  // as plain text, which suits searches that must not depend on styling.
  std::string capture(bool escapes = false) {
    std::vector<std::string> a{"capture-pane", "-p", "-t", "kiroe"};
    if (escapes) a.push_back("-e");
    return run(a).out;
  }
  // Waits up to 20 s of real time for the pane to show `text`; tmux runs on its own.
  bool wait_for(const std::string& text, bool escapes = false) { return wait_for_any({text}, escapes); }
  // The same for any one of `texts`: where the dictionary's ranking, not the host,
  // decides which of them the pane shows.
  bool wait_for_any(const std::vector<std::string>& texts, bool escapes = false) {
    // The steady clock keeps the limit right if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string screen = capture(escapes);
      for (const auto& text : texts)
        if (screen.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

 private:
  std::filesystem::path scratch_;
  std::string socket_;
};

TEST(TerminalHostUnderTmux, TypedRomajiAndEnterPutTheSentenceInTheField) {
  const std::filesystem::path dict =
      std::filesystem::path(KIROE_BINARY_DIR) / "KIROE/app/KIROE.app/Contents/Resources/kiroe.dict";
  // The expected sentence needs the full dictionary, so the test is skipped where that has not
  // been built.
  if (!std::filesystem::exists(dict))
    GTEST_SKIP() << "no full dictionary in the bundle (run scripts/build-dict.sh, then build)";
  kiroe::test::TempDir dir;
  Tmux tmux(dir.path());
  const std::string model = std::string(KIROE_SOURCE_DIR) + "/data/reranker/kiroe-reranker.gguf";
  // The platform root and the data folder both lie in the scratch folder, which keeps the
  // program's files there. The fixed pane size keeps the layout independent of the terminal
  // running the tests.
  ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "kiroe", "-x", "120", "-y", "30", "-e",
                      "KIROE_PLATFORM_ROOT=" + (dir.path() / "root").string(), KIROE_TERM_EXECUTABLE, "--data-dir",
                      (dir.path() / "data").string(), "--model", model})
                .status,
            0);
  // Keeps the pane after the program ends; otherwise the text printed on leaving would be gone
  // before it could be captured.
  tmux.run({"set-option", "-t", "kiroe", "remain-on-exit", "on"});
  // Typing starts only once the program reports its model, since keys sent earlier could arrive
  // before it is listening.
  ASSERT_TRUE(tmux.wait_for("model ready")) << tmux.capture();
  // `-l` sends the string as literal characters instead of looking it up as key names.
  tmux.run({"send-keys", "-t", "kiroe", "-l", "kyouhaiitenkidesune"});
  // The composition is marked: underlined, its focused clause in reverse video.
  ASSERT_TRUE(tmux.wait_for("\x1b[4m今日はいい", true)) << tmux.capture(true);
  ASSERT_TRUE(tmux.wait_for("ですね")) << tmux.capture();
  tmux.run({"send-keys", "-t", "kiroe", "Enter"});
  // The newline in the pattern means that nothing follows the sentence on the field's line.
  ASSERT_TRUE(tmux.wait_for("> 今日はいい天気ですね\n")) << tmux.capture();
  EXPECT_EQ(tmux.capture(true).find("\x1b[4m"), std::string::npos);  // nothing marked any more
  tmux.run({"send-keys", "-t", "kiroe", "C-d"});
  // Without the "> " prompt in front, the match is the printed result and not the field.
  EXPECT_TRUE(tmux.wait_for("\n今日はいい天気ですね\n")) << tmux.capture();  // printed on leaving
}

TEST(TerminalHostUnderTmux, SpaceOpensTheWindowAndADigitChooses) {
  const std::filesystem::path dict =
      std::filesystem::path(KIROE_BINARY_DIR) / "KIROE/app/KIROE.app/Contents/Resources/kiroe.dict";
  if (!std::filesystem::exists(dict)) GTEST_SKIP() << "no full dictionary in the bundle";
  kiroe::test::TempDir dir;
  Tmux tmux(dir.path());
  ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "kiroe", "-x", "120", "-y", "30", "-e",
                      "KIROE_PLATFORM_ROOT=" + (dir.path() / "root").string(), KIROE_TERM_EXECUTABLE, "--data-dir",
                      (dir.path() / "data").string()})
                .status,
            0);
  tmux.run({"set-option", "-t", "kiroe", "remain-on-exit", "on"});
  // Started without `--model`, so the status differs from the previous test's and the wait has to
  // look for this text.
  ASSERT_TRUE(tmux.wait_for("model not loaded")) << tmux.capture();
  tmux.run({"send-keys", "-t", "kiroe", "-l", "kisha"});
  // Converted, whichever reading of きしゃ the dictionary ranks first.
  ASSERT_TRUE(tmux.wait_for_any({"> 記者\n", "> 汽車\n", "> 貴社\n", "> 帰社\n", "> 喜捨\n"})) << tmux.capture();
  // Two presses are sent, and the candidate rows are awaited after the second.
  tmux.run({"send-keys", "-t", "kiroe", "Space", "Space"});
  ASSERT_TRUE(tmux.wait_for("  | 2 ")) << tmux.capture();
  const std::string screen = tmux.capture();
  const auto row = screen.find("  | 3 ");
  ASSERT_NE(row, std::string::npos) << screen;
  // The row's prefix is 6 bytes, so the candidate starts at row + 6 and runs to the newline. With
  // row at 100 and the newline at 112, that is 6 bytes from 106, two kanji in UTF-8. The text is
  // read from the screen because the ranking decides what stands third.
  const std::string third = screen.substr(row + 6, screen.find('\n', row) - row - 6);
  tmux.run({"send-keys", "-t", "kiroe", "3"});  // the third row, committed
  ASSERT_TRUE(tmux.wait_for("> " + third + "\n")) << tmux.capture();
  // With row 1 gone from the pane, the candidate window has closed.
  EXPECT_EQ(tmux.capture().find("  | 1 "), std::string::npos);
  // F6 turns the composition into hiragana, F10 into Latin.
  tmux.run({"send-keys", "-t", "kiroe", "-l", "kana"});
  tmux.run({"send-keys", "-t", "kiroe", "F6"});
  ASSERT_TRUE(tmux.wait_for("かな\n")) << tmux.capture();
  tmux.run({"send-keys", "-t", "kiroe", "F10", "Enter"});
  ASSERT_TRUE(tmux.wait_for("kana\n")) << tmux.capture();
  // The word chosen earlier must still stand at the start of the field, in front of the newly
  // typed text.
  EXPECT_NE(tmux.capture().find("> " + third), std::string::npos);
  tmux.run({"send-keys", "-t", "kiroe", "C-c"});
  // No newline after the word in the pattern, because the printed field goes on with "kana".
  EXPECT_TRUE(tmux.wait_for("\n" + third)) << tmux.capture();
}

// The menu's settings command serves the real settings page: its address goes to the
// status line, and the page answers there with the form. No graphical session, so no
// browser is started; the mini dictionary is enough.
TEST(TerminalHostUnderTmux, TheMenusSettingsCommandServesThePageAndShowsItsAddress) {
  kiroe::test::TempDir dir;
  Tmux tmux(dir.path());
  // The pane is 160 columns wide here. A wrapped address would contain a line break, and the path
  // taken from the screen below would end there.
  ASSERT_EQ(tmux.run({"new-session", "-d", "-s", "kiroe", "-x", "160", "-y", "30", "-e",
                      "KIROE_PLATFORM_ROOT=" + (dir.path() / "root").string(), "-e", "DISPLAY=", "-e",
                      "WAYLAND_DISPLAY=", KIROE_TERM_EXECUTABLE, "--data-dir", (dir.path() / "data").string()})
                .status,
            0);
  tmux.run({"set-option", "-t", "kiroe", "remain-on-exit", "on"});
  // Matches whichever model status is shown, as this test does not depend on the model.
  ASSERT_TRUE(tmux.wait_for("model ")) << tmux.capture();
  tmux.run({"send-keys", "-t", "kiroe", "F12"});
  ASSERT_TRUE(tmux.wait_for("1 KIROE の設定")) << tmux.capture();
  tmux.run({"send-keys", "-t", "kiroe", "-l", "1"});
  ASSERT_TRUE(tmux.wait_for("設定: http://127.0.0.1:")) << tmux.capture();
  const std::string screen = tmux.capture();
  EXPECT_EQ(screen.find("1 KIROE の設定"), std::string::npos) << screen;  // the menu closed
  // The digit was taken by the menu; had it reached the field, the prompt line would not be empty.
  EXPECT_NE(screen.find("\n>\n"), std::string::npos) << screen;           // the field untouched
  // The searched prefix is 17 characters long, 7 for the scheme, 9 for the host and 1 for the
  // colon, so `at` is the first digit of the port. std::stoi then stops at the slash after it.
  const auto at = screen.find("http://127.0.0.1:") + 17;
  const int port = std::stoi(screen.substr(at));
  const auto token = screen.find("/?t=", at);
  ASSERT_NE(token, std::string::npos) << screen;
  // The path, query included, ends at the first space or line break; the request needs it whole.
  const std::string path = screen.substr(token, screen.find_first_of(" \n", token) - token);
  httplib::Client client("127.0.0.1", port);
  const auto reply = client.Get(path);
  // The result is empty when the connection fails, so it is tested before it is dereferenced.
  ASSERT_TRUE(reply) << path;
  EXPECT_EQ(reply->status, 200);
  EXPECT_NE(reply->body.find("KIROE"), std::string::npos);
  // Sent only after the request, because the running program is what serves the page.
  tmux.run({"send-keys", "-t", "kiroe", "C-d"});
}

}  // namespace
}  // namespace kiroe::hosts

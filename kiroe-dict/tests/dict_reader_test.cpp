// Loading and validating images, and the exact lookups with their overlay merge rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dict_test_support.hpp"
#include "kiroe/dict/dictionary.hpp"
#include "kiroe/dict/mini_dict.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::dict {
namespace {

using kiroe::test::TempDir;

using testing::put_u16;
using testing::put_u32;
using testing::put_u64;
using testing::section_pos;

// Takes dictionaries from raw bytes to answers: an image is loaded from memory or a mapped file,
// validated, and then queried alone or with an overlay laid on top. The validation tests patch a
// good mini image at computed offsets and expect either an exact message or a dictionary that can
// still be queried. The later tests use the untouched mini image as a fixed base, so their
// expected costs, ids and counts depend on its data. Attaching an overlay or a version label
// returns a new dictionary and leaves the source unchanged, which lets tests compare both.
Dictionary mini() {
  auto d = Dictionary::from_bytes(build_mini_test_dict());
  EXPECT_TRUE(d.has_value()) << d.error();
  return std::move(*d);
}

// Keeps the lookup's order, so comparing the result with a list also checks which word comes
// first.
std::vector<std::string> surfaces(const std::vector<JaEntry>& v) {
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.surface);
  return out;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller opens it. Binary mode keeps the bytes unchanged.
void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// --- damaged images -------------------------------------------------------------------

struct Damage {
  const char* name;
  // Edits the image in place. The header passed in was decoded from the undamaged image, so its
  // offsets still hold when the edit hits the header itself. A plain function pointer is enough
  // because the lambdas capture nothing.
  void (*apply)(std::string& img, const DictHeader& h);
  // The whole message is compared, so rewording an error in the loader means changing its row
  // here.
  const char* error;
};

// Gives the byte position of record i, to which callers add the field's offset within the record.
// Reading 3 of the mini image starts at 664 + 3 * 12 = 700. Neither i nor the size is checked, so
// the size must match the section's record type.
std::size_t rec(const DictHeader& h, SectionId id, std::size_t i, std::size_t size) {
  return h.section(id).offset + i * size;
}

// The numbers belong to the mini image: 14 classes, so 196 matrix cells, in 4239 bytes. Several
// rows sit just past a limit, such as a pool of 1000 bytes at 3240, which ends at 4240. The entry
// count of 1 << 62 is a sharper case: times 12 bytes it wraps to exactly 0 in 64 bits, so without
// the overflow check the section would look empty and seem to fit. A change to the mini data
// shifts these values.
const Damage kDamages[] = {
    {"truncated header", [](std::string& img, const DictHeader&) { img.resize(100); },
     "dictionary file too small for header"},
    {"wrong magic", [](std::string& img, const DictHeader&) { img[0] = 'k'; }, "invalid dictionary magic header"},
    {"version 2", [](std::string& img, const DictHeader&) { put_u32(img, 8, 2); }, "unsupported dictionary version: 2"},
    {"pos_size 0", [](std::string& img, const DictHeader&) { put_u32(img, 12, 0); }, "invalid pos_size: 0"},
    {"pos_size 16385", [](std::string& img, const DictHeader&) { put_u32(img, 12, 16385); }, "invalid pos_size: 16385"},
    {"matrix count",
     [](std::string& img, const DictHeader&) { put_u64(img, section_pos(SectionId::ConnMatrix) + 8, 195); },
     "conn_matrix count mismatch: got 195, expected 196"},
    {"class count",
     [](std::string& img, const DictHeader&) { put_u64(img, section_pos(SectionId::PosIsContent) + 8, 13); },
     "pos_is_content count mismatch: got 13, expected 14"},
    {"comma id = pos_size", [](std::string& img, const DictHeader&) { put_u16(img, 32, 14); },
     "pos_punct_comma (14) >= pos_size (14)"},
    {"earlier special id reported first",
     [](std::string& img, const DictHeader&) {
       // The nine special ids are 16-bit values from byte 16 on, so 32 is the last and 18 the
       // second. With both out of range, the message must name the one stored earlier.
       put_u16(img, 32, 14);
       put_u16(img, 18, 900);
     },
     "pos_noun_sahen (900) >= pos_size (14)"},
    {"matrix end overflows",
     [](std::string& img, const DictHeader&) { put_u64(img, section_pos(SectionId::ConnMatrix), ~0ULL - 8); },
     "conn_matrix end offset overflow"},
    {"matrix past the end",
     [](std::string& img, const DictHeader&) { put_u64(img, section_pos(SectionId::ConnMatrix), 4000); },
     "conn_matrix out of bounds"},
    {"class table past the end",
     [](std::string& img, const DictHeader&) { put_u64(img, section_pos(SectionId::PosIsContent), 4230); },
     "pos_is_content out of bounds"},
    {"entry count overflows",
     [](std::string& img, const DictHeader&) { put_u64(img, section_pos(SectionId::JaEntries) + 8, 1ULL << 62); },
     "ja_entries size multiplication overflow"},
    {"English section past the end",
     [](std::string& img, const DictHeader&) { put_u64(img, section_pos(SectionId::EnEntries), 4100); },
     "en_entries out of bounds"},
    {"pool one byte past the end",
     [](std::string& img, const DictHeader&) { put_u64(img, section_pos(SectionId::StringPool) + 8, 1000); },
     "string_pool out of bounds"},
    {"pool not UTF-8",
     [](std::string& img, const DictHeader& h) { img[h.section(SectionId::StringPool).offset] = '\xFF'; },
     "string_pool contains invalid UTF-8"},
    {"reading beyond the pool",
     [](std::string& img, const DictHeader& h) { put_u16(img, rec(h, SectionId::JaReadings, 3, 12) + 4, 2000); },
     "ja_reading string slice out of pool bounds"},
    {"reading run beyond the words",
     [](std::string& img, const DictHeader& h) { put_u16(img, rec(h, SectionId::JaReadings, 59, 12) + 10, 2); },
     "ja_reading entry span out of bounds"},
    {"word POS id = pos_size",
     [](std::string& img, const DictHeader& h) { put_u16(img, rec(h, SectionId::JaEntries, 5, 12) + 2, 14); },
     "ja_entry POS id >= pos_size"},
    {"word surface ends inside a character",
     [](std::string& img, const DictHeader& h) {
       // Word 0 is 、 (3 bytes); two bytes end inside it.
       put_u16(img, rec(h, SectionId::JaEntries, 0, 12) + 10, 2);
     },
     "ja_entry string slice splits UTF-8 codepoint"},
    {"correction reason starts inside a character",
     [](std::string& img, const DictHeader& h) {
       // The reason's pool offset is at byte 18 of the 28-byte correction record. That position is
       // not 4-byte aligned, hence the memcpy instead of a pointer cast. Adding 1 moves the start
       // into the middle of the text's first multi-byte character.
       const std::size_t p = rec(h, SectionId::JaCorrections, 0, 28) + 18;
       std::uint32_t off;
       std::memcpy(&off, &img[p], 4);
       put_u32(img, p, off + 1);
     },
     "ja_corr.reason string slice splits UTF-8 codepoint"},
    {"English surface beyond the pool",
     [](std::string& img, const DictHeader& h) { put_u32(img, rec(h, SectionId::EnEntries, 13, 16) + 6, 999); },
     "en_entry.surface string slice out of pool bounds"},
    {"index names a missing word",
     [](std::string& img, const DictHeader& h) { put_u32(img, rec(h, SectionId::SymspellIndex, 66, 12) + 8, 14); },
     "symspell_index en_idx out of bounds"},
};

// Every row works on its own copy, so damage never adds up and each message belongs to one row.
TEST(DictValidation, DamagedImagesFailWithTheirMessage) {
  const std::string good = build_mini_test_dict();
  const DictHeader h = *DictHeader::decode(good);
  for (const Damage& d : kDamages) {
    std::string img = good;
    d.apply(img, h);
    auto dict = Dictionary::from_bytes(std::move(img));
    // Has to stop the test here, since error() may not be read from a result that holds a
    // dictionary.
    ASSERT_FALSE(dict.has_value()) << d.name;
    EXPECT_EQ(dict.error(), d.error) << d.name;
  }
}

// The pool ends at the file's last byte, so even dropping a single byte leaves a section that no
// longer fits. The loop stops before the full length, which is valid.
TEST(DictValidation, EveryTruncationFailsCleanly) {
  const std::string good = build_mini_test_dict();
  for (std::size_t len = 0; len < good.size(); ++len) {
    EXPECT_FALSE(Dictionary::from_bytes(good.substr(0, len)).has_value()) << len;
  }
}

TEST(DictValidation, AnyCorruptedByteIsRefusedOrStaysSafeToQuery) {
  // Whatever a damaged download holds, loading either refuses it or yields a dictionary
  // whose lookups stay inside the image (the sanitizer build checks the "inside").
  const std::string good = build_mini_test_dict();
  std::size_t opened = 0;
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    // Flipping the top bit turns an ASCII byte into a non-ASCII one or changes a number by a lot,
    // while flipping the lowest bit gives near misses such as an offset that is off by one. This
    // makes 2 * 4239 = 8478 images.
    for (unsigned char flip : {0x80, 0x01}) {
      std::string img = good;
      img[pos] = static_cast<char>(static_cast<unsigned char>(img[pos]) ^ flip);
      auto d = Dictionary::from_bytes(std::move(img));
      if (!d) continue;
      ++opened;
      // Answers are ignored because damaged costs or text may change them. What matters is that
      // the lookups read through the damaged records.
      for (const char* text : {"へんかん", "きょうはあめがふっています", "ふいんきが", "。", ""}) {
        (void)d->lookup_ja_exact(text);
        (void)d->lookup_ja_corrections(text);
        d->common_prefix_search_ja(text, [](std::size_t, std::span<const JaEntry>) {});
        d->common_prefix_search_ja_corrections(text, [](std::size_t, const JaCorrection&) {});
      }
      // The misspelled words send the search through the deletion index and on to the English
      // entries it names.
      for (const char* word : {"github", "githb", "hello", "reviw", "typescrip"}) {
        (void)d->lookup_en_exact(word);
        (void)d->symspell_lookup(word, 5);
        d->common_prefix_search_en(word, [](std::size_t, const EnEntry&) {});
      }
      (void)d->conn_cost(13, 13);
    }
  }
  // Without this check the test would also pass if every image were refused and no lookup ever
  // ran.
  EXPECT_GT(opened, 0u);  // costs, ids and flags may change without breaking structure
}

TEST(DictValidation, EmptySectionsAndEmptyRunsAreValid) {
  // No words, corrections or English at all: every record section is empty.
  auto empty = Dictionary::from_bytes(testing::build_tiny_image({}));
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->lookup_ja_exact("あ").empty());
  EXPECT_FALSE(empty->lookup_en_exact("hello").has_value());
  EXPECT_TRUE(empty->symspell_lookup("hello", 5).empty());

  // A reading whose run is emptied stays valid and has no words.
  std::string img = build_mini_test_dict();
  const DictHeader h = *DictHeader::decode(img);
  // Bytes 10 and 11 of a reading record hold its word count. The neighbouring 。 must still find
  // its own word below, so a run's start may not be worked out from the counts before it.
  put_u16(img, rec(h, SectionId::JaReadings, 0, 12) + 10, 0);
  auto d = Dictionary::from_bytes(std::move(img));
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_TRUE(d->lookup_ja_exact("、").empty());
  EXPECT_EQ(surfaces(d->lookup_ja_exact("。")), std::vector<std::string>{"。"});
}

// --- opening files --------------------------------------------------------------------

TEST(DictOpen, MappedFileAnswersLikeTheSameBytesInMemory) {
  TempDir dir;
  const auto path = dir.path() / "kiroe.dict";
  write_bytes(path, build_mini_test_dict());
  auto from_file = Dictionary::open(path);
  ASSERT_TRUE(from_file.has_value()) << from_file.error();
  const Dictionary in_memory = mini();

  // Hits with one or several words, punctuation and a reading that has a correction are all
  // compared as whole entries, including costs and POS ids.
  for (const char* reading : {"へんかん", "きょう", "。", "ふいんき", "ない"}) {
    EXPECT_EQ(from_file->lookup_ja_exact(reading), in_memory.lookup_ja_exact(reading)) << reading;
    EXPECT_EQ(from_file->lookup_ja_corrections(reading), in_memory.lookup_ja_corrections(reading)) << reading;
  }
  for (const char* key : {"github", "pr", "hello", "nothing"}) {
    EXPECT_EQ(from_file->lookup_en_exact(key), in_memory.lookup_en_exact(key)) << key;
  }
  EXPECT_EQ(from_file->symspell_lookup("githb", 5), in_memory.symspell_lookup("githb", 5));
  // A file opened without a label gets this default version.
  EXPECT_EQ(from_file->base_version(), "bundled");
}

TEST(DictOpen, FilesAreMappedNotCopied) {
  TempDir dir;
  const auto path = dir.path() / "kiroe.dict";
  write_bytes(path, build_mini_test_dict());
  auto storage = DictStorage::map_file(path);
  ASSERT_TRUE(storage.has_value()) << storage.error();
  EXPECT_TRUE((*storage)->is_mapped());
  // The address is noted before the dictionary is built. Finding the same address in the
  // dictionary afterwards shows that the bytes were not copied on the way.
  const char* mapped = (*storage)->bytes().data();
  auto d = Dictionary::from_storage(*storage, "2026.12");
  ASSERT_TRUE(d.has_value()) << d.error();
  EXPECT_EQ(d->base().bytes().data(), mapped);
  EXPECT_EQ(d->base_version(), "2026.12");
  EXPECT_FALSE(DictStorage::from_buffer("x")->is_mapped());
}

TEST(DictOpen, CopiesKeepTheMappingAliveAfterTheFileAndOriginalAreGone) {
  TempDir dir;
  const auto path = dir.path() / "kiroe.dict";
  write_bytes(path, build_mini_test_dict());
  // Declared outside the inner block so that it outlives the dictionary it is made from.
  std::optional<Dictionary> copy;
  {
    auto opened = Dictionary::open(path);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->base().bytes().size(), 4239u);
    copy = opened->with_base_version("v2");
  }
  // On POSIX systems a mapping stays readable after its file is unlinked, so the lookup below
  // works as long as the copy still holds the mapping.
  std::filesystem::remove(path);
  EXPECT_EQ(surfaces(copy->lookup_ja_exact("へんかん")), (std::vector<std::string>{"変換", "返還"}));
}

TEST(DictOpen, FailuresNameTheQuotedPathAndTheCause) {
  TempDir dir;
  const auto missing = dir.path() / "no \"such\" file";
  auto r = Dictionary::open(missing);
  ASSERT_FALSE(r.has_value());
  // The quotes in the file name must appear escaped with backslashes inside the quoted path, so
  // the message shows where the path ends.
  const std::string quoted = (dir.path() / "no \\\"such\\\" file").string();
  EXPECT_EQ(r.error(), "failed to open dictionary \"" + quoted + "\": No such file or directory");

  auto as_dir = Dictionary::open(dir.path());
  ASSERT_FALSE(as_dir.has_value());
  // A directory can be opened for reading but not mapped, so the failure comes one step later than
  // for a missing file. Only the start of the message is compared, which leaves the system's own
  // error text open.
  EXPECT_TRUE(as_dir.error().starts_with("failed to mmap dictionary \"" + dir.path().string() + "\": "))
      << as_dir.error();

  // mmap cannot map an empty file; it is reported like any other file too short.
  const auto empty = dir.path() / "empty.dict";
  write_bytes(empty, "");
  auto none = Dictionary::open(empty);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "dictionary file too small for header");

  const auto damaged = dir.path() / "damaged.dict";
  // 300 bytes hold the whole 256-byte header, so decoding succeeds and the first section to run
  // past the end is the matrix, which needs bytes up to 648.
  write_bytes(damaged, build_mini_test_dict().substr(0, 300));
  auto bad = Dictionary::open(damaged);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "conn_matrix out of bounds");
}

// --- exact lookups on the mini dictionary ---------------------------------------------

TEST(MiniDictLookups, AnswerTheEverydayQueries) {
  const Dictionary d = mini();
  const auto henkan = d.lookup_ja_exact("へんかん");
  // A fatal check, because the lines below index into the list.
  ASSERT_EQ(henkan.size(), 2u);
  EXPECT_EQ(henkan[0], (JaEntry{"変換", 2, 2, 2400}));
  EXPECT_EQ(henkan[1], (JaEntry{"返還", 2, 2, 3400}));

  const auto corr = d.lookup_ja_correction("ふいんき");
  ASSERT_TRUE(corr.has_value());
  EXPECT_EQ(corr->right, "ふんいき");
  EXPECT_EQ(corr->surface, "雰囲気");
  EXPECT_EQ(corr->reason, "誤読補正: ふいんき → 雰囲気");
  EXPECT_TRUE(corr->strong);

  const auto gh = d.lookup_en_exact("github");
  ASSERT_TRUE(gh.has_value());
  EXPECT_EQ(gh->surface, "GitHub");
  EXPECT_EQ(gh->cost, 2500);
  EXPECT_TRUE(gh->proper_cased());
  EXPECT_TRUE(gh->dev_glossary());
  EXPECT_FALSE(gh->upper_only());

  // The typed word is the key with its u deleted, so a single deletion links the two.
  const auto fuzzy = d.symspell_lookup("githb", 1);
  ASSERT_EQ(fuzzy.size(), 1u);
  EXPECT_EQ(fuzzy[0].key, "github");

  // Punctuation readings lie outside the hiragana buckets and are still found.
  EXPECT_EQ(surfaces(d.lookup_ja_exact("「")), std::vector<std::string>{"「"});
  EXPECT_TRUE(d.lookup_ja_exact("").empty());
  // へん begins the stored reading へんかん, but an exact lookup does not accept a prefix.
  EXPECT_TRUE(d.lookup_ja_exact("へん").empty());
  EXPECT_FALSE(d.lookup_en_exact("").has_value());
  EXPECT_FALSE(d.lookup_en_exact("GitHub").has_value());  // keys are lower case
}

TEST(MiniDictLookups, PosTablesAndCounts) {
  const Dictionary d = mini();
  EXPECT_EQ(d.pos_size(), 14u);
  EXPECT_EQ(d.pos_noun_general(), 1);
  EXPECT_EQ(d.pos_punct_comma(), 13);
  EXPECT_EQ(d.conn_cost(2, 8), 120);  // サ変 noun before する
  EXPECT_EQ(d.conn_cost(4, 5), 100);  // numeral before counter
  // Ids run from 0 to 13. An id equal to pos_size yields no value instead of reading a
  // neighbouring cell.
  EXPECT_FALSE(d.conn_cost(14, 0).has_value());
  // The view the lattice keeps for a conversion reads the same cells and bounds.
  const ConnMatrixView conn = d.conn_matrix();
  EXPECT_EQ(conn(2, 8), 120);
  EXPECT_EQ(conn(4, 5), 100);
  EXPECT_EQ(conn(13, 13), d.conn_cost(13, 13));
  EXPECT_FALSE(conn(14, 0).has_value());
  EXPECT_FALSE(conn(0, 14).has_value());
  // A default-made view has no cells, so even the pair 0, 0 has no cost.
  EXPECT_FALSE(ConnMatrixView{}(0, 0).has_value());
  EXPECT_EQ(d.pos_class(5), 9);
  // Unlike the cost lookup, an id out of range gives class 0 here and not an empty result.
  EXPECT_EQ(d.pos_class(14), 0);
  EXPECT_EQ(d.ja_entry_count(), 61u);
  EXPECT_EQ(d.en_entry_count(), 14u);
}

// カ and ー lie above the hiragana block, so these readings cannot be narrowed down by their first
// kana. ん is the last hiragana reading in this set, where the hiragana part borders on the others.
TEST(DictLookups, ReadingsThatDoNotStartWithHiraganaAreSearchedOverAll) {
  const Dictionary d = testing::open_tiny({{"カタカナ", "片仮名", 1, 1, 100},
                                           {"ーい", "長音", 1, 1, 100},
                                           {"あ", "亜", 1, 1, 100},
                                           {"ん", "ん", 1, 1, 100}});
  EXPECT_EQ(surfaces(d.lookup_ja_exact("カタカナ")), std::vector<std::string>{"片仮名"});
  EXPECT_EQ(surfaces(d.lookup_ja_exact("ーい")), std::vector<std::string>{"長音"});
  EXPECT_EQ(surfaces(d.lookup_ja_exact("ん")), std::vector<std::string>{"ん"});
}

// --- overlays -------------------------------------------------------------------------

std::shared_ptr<const OverlayDict> overlay(std::vector<OverlayDict::JaReading> ja,
                                           std::vector<OverlayDict::EnKey> en = {},
                                           std::vector<OverlayDict::WrongReading> corr = {}) {
  // The overlay is shared and const, so several dictionaries can hold the same one. The fixed
  // version text is read back by the sharing test below.
  return std::make_shared<const OverlayDict>(
      OverlayDict::from_records("ov-1", std::move(ja), std::move(en), std::move(corr)));
}

TEST(DictOverlay, JapaneseWordsComeFirstAndReplaceEqualBaseWords) {
  const Dictionary d = mini().with_overlay(
      overlay({{"へんかん", {{"返還", 2, 2, 1000}, {"偏差", 1, 1, 5000}}}, {"", {{"空", 1, 1, 1}}}}));
  const auto v = d.lookup_ja_exact("へんかん");
  // Two overlay words plus one base word: the base's 返還 at 3400 gives way to the overlay's at
  // 1000. Cost therefore plays no part in deciding that two words are equal.
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], (JaEntry{"返還", 2, 2, 1000}));
  EXPECT_EQ(v[1], (JaEntry{"偏差", 1, 1, 5000}));
  EXPECT_EQ(v[2], (JaEntry{"変換", 2, 2, 2400}));
  // An empty reading has no base words but may have overlay ones.
  EXPECT_EQ(surfaces(d.lookup_ja_exact("")), std::vector<std::string>{"空"});
  // A base word with another POS is not a duplicate.
  const Dictionary d2 = mini().with_overlay(overlay({{"へんかん", {{"変換", 1, 1, 1000}}}}));
  // The overlay's 変換 has POS ids 1, 1 and the base's has 2, 2, so both stay in the list.
  EXPECT_EQ(surfaces(d2.lookup_ja_exact("へんかん")), (std::vector<std::string>{"変換", "変換", "返還"}));
}

TEST(DictOverlay, EnglishEntryStandsOnlyWhenItMatchesTheBaseWordIgnoringCase) {
  struct Case {
    const char* key;
    const char* overlay_surface;
    const char* expected_surface;
    std::int16_t expected_cost;
  };
  const Case cases[] = {
      {"github", "Github", "Github", 100},    // re-cased: overlay wins
      {"github", "GitLab", "GitHub", 2500},   // another word: base stays
      {"github", "GitHub!", "GitHub", 2500},  // length differs: base stays
      {"kiroe", "KIROE", "KIROE", 100},       // overlay-only key
  };
  for (const Case& c : cases) {
    // The overlay cost of 100 differs from the base's 2500, so the cost tells which entry won even
    // where the surfaces look alike.
    const Dictionary d = mini().with_overlay(overlay({}, {{c.key, {c.key, c.overlay_surface, 100, 2}}}));
    const auto e = d.lookup_en_exact(c.key);
    ASSERT_TRUE(e.has_value()) << c.overlay_surface;
    EXPECT_EQ(e->surface, c.expected_surface) << c.overlay_surface;
    EXPECT_EQ(e->cost, c.expected_cost) << c.overlay_surface;
  }
}

TEST(DictOverlay, CorrectionsMergeByRightReadingAndSurface) {
  // Matches the base correction in right reading and surface but has a different reason, which
  // shows that the reason is not part of the match.
  const JaCorrection same{"ふいんき", "ふんいき", "雰囲気", "新しい理由", true};
  const JaCorrection other{"ふいんき", "ふいき", "", "読み補正", false};
  const Dictionary d = mini().with_overlay(overlay({}, {}, {{"ふいんき", {other, same}}}));
  const auto v = d.lookup_ja_corrections("ふいんき");
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], other);
  EXPECT_EQ(v[1], same);  // the base's own ふんいき/雰囲気 is dropped
  // Second in the list but still the answer, because the strong lookup passes over the weak
  // correction in front of it.
  EXPECT_EQ(d.lookup_ja_correction("ふいんき"), same);

  // Only weak corrections: the list has them, the strong lookup has none.
  const Dictionary weak = mini().with_overlay(overlay({}, {}, {{"あめし", {{"あめし", "あめ", "", "r", false}}}}));
  EXPECT_EQ(weak.lookup_ja_corrections("あめし").size(), 1u);
  EXPECT_FALSE(weak.lookup_ja_correction("あめし").has_value());
}

TEST(DictOverlay, PosIdsAreClampedToContentClassesOfTheBase) {
  // Mini classes: 1 content, 6 particle (class 7), 8 する (class 3), 5 counter (class 9).
  const Dictionary d = mini().with_overlay(overlay({{"てすと", {{"a", 6, 2, 1}, {"b", 8, 100, 2}, {"c", 5, 1, 3}}}}));
  // Asks the overlay directly, so the result shows the ids as adjusted when it was attached, with
  // no base words mixed in.
  const auto v = d.overlay()->lookup_ja_exact("てすと");
  ASSERT_EQ(v.size(), 3u);
  // The particle id 6 becomes 1, the general noun, while 2 is a content class and stays. In the
  // next entry 8 is kept, but 100 is beyond the 14 classes and also becomes 1. Costs are
  // untouched.
  EXPECT_EQ(v[0], (JaEntry{"a", 1, 2, 1}));
  EXPECT_EQ(v[1], (JaEntry{"b", 8, 1, 2}));
  EXPECT_EQ(v[2], (JaEntry{"c", 1, 1, 3}));
}

TEST(DictOverlay, CopiesShareTheBaseAndReplaceOrDropTheOverlay) {
  const Dictionary base = mini();
  const Dictionary with = base.with_overlay(overlay({{"ねこ", {{"ネコ", 1, 1, 10}}}}));
  // Equal pointers mean that adding an overlay neither copies nor reloads the base image.
  EXPECT_EQ(with.base_ptr(), base.base_ptr());
  EXPECT_EQ(base.overlay(), nullptr);
  EXPECT_EQ(with.overlay()->version(), "ov-1");
  EXPECT_EQ(with.overlay()->ja_count(), 1u);
  EXPECT_EQ(surfaces(with.lookup_ja_exact("ねこ")), (std::vector<std::string>{"ネコ", "猫"}));

  // An empty overlay replaces the earlier one instead of merging with it, so ネコ is gone and the
  // base word is left.
  const Dictionary replaced = with.with_overlay(overlay({}));
  EXPECT_EQ(surfaces(replaced.lookup_ja_exact("ねこ")), std::vector<std::string>{"猫"});
  EXPECT_EQ(with.with_overlay(nullptr).overlay(), nullptr);

  // Surrounding white space is trimmed from the label, including the ideographic space U+3000,
  // which is a multi-byte character in UTF-8.
  const Dictionary relabelled = with.with_base_version("  2026.12 \u3000");
  EXPECT_EQ(relabelled.base_version(), "2026.12");
  EXPECT_EQ(relabelled.overlay(), with.overlay());
  // A label that is blank after trimming is ignored, and the previous version stays.
  EXPECT_EQ(relabelled.with_base_version(" \t ").base_version(), "2026.12");
  EXPECT_EQ(with.base_version(), "bundled");
}

}  // namespace
}  // namespace kiroe::dict

// Bundles and their information property lists in both formats, and the file-backed
// input-source registry that registers them.
#include <gtest/gtest.h>

#include "kiroe/platform/bundle.hpp"
#include "kiroe/platform/input_sources.hpp"
#include "kiroe/platform/property_list.hpp"
#include "kiroe/platform/testing/fake_platform.hpp"
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::platform {
namespace {

using testing::kiroe_test_info;
using testing::write_test_bundle;

TEST(Bundle, ReadsInfoInXmlAndBinaryForm) {
  for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
    // Each format gets its own folder, so the second pass cannot read what the first one wrote.
    kiroe::test::TempDir dir;
    nlohmann::json info = kiroe_test_info();
    info["Flag"] = true;
    info["Count"] = 7;
    info["Nested"] = {{"a", {1, 2}}};
    auto path = write_test_bundle(dir.path(), info, format);
    auto b = Bundle::open(path);
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(b->identifier(), "dev.kiroe.inputmethod.KIROE");
    EXPECT_EQ(b->info_string("InputMethodConnectionName"), "dev.kiroe.inputmethod.KIROE_Connection");
    EXPECT_EQ(b->info_string("Flag"), std::nullopt);  // not a string
    // info_value returns a pointer to the value whatever its type, and null for a missing key,
    // whereas info_string gives nullopt for a value of another type.
    EXPECT_EQ(*b->info_value("Count"), 7);
    EXPECT_EQ(*b->info_value("Nested"), info["Nested"]);
    EXPECT_EQ(b->info_value("Missing"), nullptr);
  }
}

// Ties the test info to the real property list: if the modes change in only one of the two places,
// the last check fails.
TEST(Bundle, TheProjectsOwnInfoPlistDeclaresTheIdentifiersTheFrontEndReads) {
  auto info = read_property_list(std::filesystem::path(KIROE_SOURCE_DIR) / "KIROE" / "Info.plist");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ((*info)["CFBundleIdentifier"], "dev.kiroe.inputmethod.KIROE");
  EXPECT_EQ((*info)["InputMethodConnectionName"], "dev.kiroe.inputmethod.KIROE_Connection");
  EXPECT_EQ((*info)["InputMethodServerControllerClass"], "KiroeInputController");
  EXPECT_EQ((*info)[kInputSourceModesKey], kiroe_test_info()[kInputSourceModesKey]);
}

TEST(Bundle, ResourcesAndBrokenBundles) {
  kiroe::test::TempDir dir;
  // The source file is called d.bin, yet the lookup below finds it as kiroe.dict, the name
  // write_test_bundle gives it.
  auto with_dict =
      write_test_bundle(dir.path(), kiroe_test_info(), PropertyListFormat::Xml, dir.write("d.bin", "dict"), "A");
  auto b = Bundle::open(with_dict);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->resource_path("kiroe", "dict"), with_dict / "Contents/Resources/kiroe.dict");
  EXPECT_EQ(b->resource_path("other", "dict"), std::nullopt);
  // A folder with the right name and extension must not count as a resource.
  std::filesystem::create_directories(with_dict / "Contents/Resources/dir.dict");
  EXPECT_EQ(b->resource_path("dir", "dict"), std::nullopt);

  EXPECT_FALSE(Bundle::open(dir / "nothing.app"));
  // A well-formed property list whose top level is an array. The same bundle is used again below
  // with bytes that are no property list at all.
  auto bad = write_test_bundle(dir.path(), nlohmann::json::array({"x"}), PropertyListFormat::Xml, {}, "B");
  EXPECT_FALSE(Bundle::open(bad));  // not a dictionary
  dir.write("B.app/Contents/Info.plist", "garbage");
  EXPECT_FALSE(Bundle::open(bad));
  // An empty identifier is treated as absent, but the bundle itself still opens.
  auto no_id = write_test_bundle(dir.path(), {{"CFBundleIdentifier", ""}}, PropertyListFormat::Xml, {}, "C");
  EXPECT_EQ(Bundle::open(no_id)->identifier(), std::nullopt);
  EXPECT_EQ(Bundle::without_info("/x").identifier(), std::nullopt);
}

TEST(PropertyList, RoundTripsAndRefusesWhatItCannotHold) {
  // Covers non-ASCII text, a boolean, an integer, a real, and an array that holds a string and a
  // dictionary, so nesting is tested along with the plain types.
  const nlohmann::json value = {{"s", "日本語"}, {"b", false}, {"u", 42}, {"r", 1.5}, {"a", {"x", {{"k", "v"}}}}};
  for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
    auto bytes = write_property_list(value, format);
    ASSERT_TRUE(bytes);
    // Comparing with the original value in both passes also shows that the two formats read back
    // the same.
    EXPECT_EQ(parse_property_list(*bytes), value);
  }
  // Property lists have no null, and "\xff" is not valid UTF-8, so writing must fail instead of
  // dropping or altering the value.
  EXPECT_FALSE(write_property_list({{"n", nullptr}}, PropertyListFormat::Xml));
  EXPECT_FALSE(write_property_list({{"s", "\xff"}}, PropertyListFormat::Binary));
  EXPECT_FALSE(parse_property_list(""));
  EXPECT_FALSE(parse_property_list("not a plist"));
}

// The members depend on their order: dir is made first, then the path inside it, then the registry
// over that path. Neither the reg folder nor the file exists when a test starts.
class FileRegistry : public ::testing::Test {
 protected:
  kiroe::test::TempDir dir;
  std::filesystem::path file = dir / "reg/sources.json";
  std::unique_ptr<InputSourceRegistry> reg = make_file_input_source_registry(file);
  std::filesystem::path bundle = write_test_bundle(dir.path(), kiroe_test_info());
  const std::string main = "dev.kiroe.inputmethod.KIROE";

  std::vector<std::string> ids(bool all) {
    std::vector<std::string> out;
    const auto listed = reg->list(main, all).value();
    // Shows each source as its id plus "+" when enabled or "-" when not. The registry's order is
    // kept, so the expectations below check the order as well.
    for (const auto& s : listed) out.push_back(*s.id + (s.enabled ? "+" : "-"));
    return out;
  }
};

TEST_F(FileRegistry, RegisteringInstallsTheDeclaredSourcesDisabledAndKeepsEnabledOnes) {
  // No registry file exists yet, and listing then gives an empty result, not an error.
  EXPECT_TRUE(reg->list(main, true).value().empty());
  ASSERT_EQ(reg->register_bundle(bundle), kNoError);
  // One bundle yields three sources: its own identifier first, then the two modes in the order of
  // its property list.
  EXPECT_EQ(ids(true), (std::vector<std::string>{main + "-", main + ".Japanese-", main + ".Roman-"}));
  EXPECT_TRUE(ids(false).empty());

  // The id and bundle id pick the source to enable. The false in the argument does not switch it
  // off, as the "+" below shows.
  ASSERT_EQ(reg->enable({main + ".Japanese", main, false}), kNoError);
  EXPECT_EQ(reg->enable({main + ".Japanese", main, false}), kNoError);  // already on
  EXPECT_EQ(ids(false), std::vector<std::string>{main + ".Japanese+"});
  // A second registration (the next start) keeps what the user enabled.
  ASSERT_EQ(make_file_input_source_registry(file)->register_bundle(bundle), kNoError);
  // The second registration went through a separate registry object that shares only the file with
  // reg, as a new process would.
  EXPECT_EQ(ids(true), (std::vector<std::string>{main + "-", main + ".Japanese+", main + ".Roman-"}));

  // An unknown id and a missing id are both refused, while listing a bundle nobody registered
  // succeeds with no sources.
  EXPECT_EQ(reg->enable({"other", main, false}), kParamError);
  EXPECT_EQ(reg->enable({std::nullopt, main, false}), kParamError);
  EXPECT_TRUE(reg->list("other.bundle", true).value().empty());
}

TEST_F(FileRegistry, UnusableBundlesAndUnreadableRegistriesFailWithoutTouchingTheFile) {
  EXPECT_EQ(reg->register_bundle(dir / "missing.app"), kParamError);
  // This bundle opens but has no identifier to register sources under, so it is refused like the
  // missing one.
  auto no_id = write_test_bundle(dir.path(), {{"CFBundleName", "x"}}, PropertyListFormat::Xml, {}, "N");
  EXPECT_EQ(reg->register_bundle(no_id), kParamError);
  // A refused registration must not leave a new registry file behind.
  EXPECT_FALSE(dir.exists("reg/sources.json"));

  std::filesystem::create_directories(dir / "reg");
  // Valid JSON of the wrong shape: the id is a number. Registering, listing and enabling must each
  // report kIoError instead of skipping the entry.
  dir.write("reg/sources.json", "{\"sources\":[{\"id\":1}]}");
  EXPECT_EQ(reg->register_bundle(bundle), kIoError);
  auto listed = reg->list(main, true);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), kIoError);
  EXPECT_EQ(reg->enable({main, main, false}), kIoError);
  // The file must be unchanged byte for byte, so a registry that cannot be read is not replaced by
  // a fresh one and its contents lost.
  EXPECT_EQ(dir.read("reg/sources.json"), "{\"sources\":[{\"id\":1}]}");
}

}  // namespace
}  // namespace kiroe::platform

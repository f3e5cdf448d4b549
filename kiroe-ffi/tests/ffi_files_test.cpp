// Files the engine opens that are not regular files: a FIFO in any of their places
// would block open() without a writer, and with it the engine's creation or a reload.
// Each must be refused or skipped at once, like a directory.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "ffi_fixture.hpp"
#include "kiroe.h"

namespace {

using kiroe::test::ScratchDir;
using kiroe::test::take;

TEST(FfiFiles, FifosNeverBlockCreationOrReloads) {
  ScratchDir dir;
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data / "models");
  for (auto name : {"user_dict.tsv", "learning.tsv", "lang_overrides.tsv", "config.json", "profile.json",
                    "models/active_reranker.gguf"})
    ASSERT_EQ(::mkfifo((data / name).c_str(), 0600), 0) << name;
  const auto fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(kiroe_engine_new(fifo.c_str(), nullptr), nullptr);

  KiroeEngineHandle* e = kiroe_engine_new(nullptr, data.c_str());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(take(kiroe_engine_list_user_dict(e)), "[]");
  EXPECT_NE(take(kiroe_engine_get_config(e)), "{}");
  EXPECT_FALSE(kiroe_engine_load_reranker(e, fifo.c_str()));
  EXPECT_FALSE(kiroe_engine_reload_base_dict(e, fifo.c_str(), nullptr));
  EXPECT_FALSE(kiroe_engine_reload_overlay_dict(e, fifo.c_str()));
  kiroe_engine_reload_user_dict(e);
  EXPECT_TRUE(kiroe_engine_add_user_dict_entry(e, "かぶ", "株", nullptr));
  kiroe_engine_free(e);

  // What was in the FIFOs' places is kept aside; the engine's files are regular again.
  for (auto name : {"user_dict.tsv", "config.json"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(data / name)) << name;
    EXPECT_TRUE(std::filesystem::is_fifo(data / (std::string(name) + ".bak"))) << name;
  }
}

}  // namespace

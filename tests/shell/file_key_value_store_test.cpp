/*
 * Checks a key-value store kept in a file. A value set through one instance is read back by a
 * fresh one on the same path, and writing one key keeps the others. An unknown key reads as
 * nullopt, and an unparsable file reads as empty until a write replaces it.
 */
#include "shell/file_key_value_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

namespace sm::shell {
namespace {

TEST(FileKeyValueStore, KeepsValuesAcrossInstancesAndOtherKeys) {
  test::TempDir dir;
  const auto file = dir.path() / "shelf-mates" / "device.json";
  // Each store here is a temporary, so the second write can only keep the first key if it reads
  // the file before writing.
  FileKeyValueStore(file).set("shelf-mates-autostart-set", "1");
  FileKeyValueStore(file).set("other", "x");
  FileKeyValueStore store(file);
  EXPECT_EQ(store.get("shelf-mates-autostart-set"), "1");
  EXPECT_EQ(store.get("other"), "x");
  EXPECT_EQ(store.get("missing"), std::nullopt);
}

TEST(FileKeyValueStore, ADamagedFileReadsAsEmptyAndIsReplacedOnWrite) {
  test::TempDir dir;
  const auto file = dir.path() / "device.json";
  std::ofstream(file) << "{not json";
  FileKeyValueStore store(file);
  EXPECT_EQ(store.get("shelf-mates-autostart-set"), std::nullopt);
  store.set("shelf-mates-autostart-set", "1");
  EXPECT_EQ(store.get("shelf-mates-autostart-set"), "1");
}

}  // namespace
}  // namespace sm::shell

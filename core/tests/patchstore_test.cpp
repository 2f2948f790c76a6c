#include "core/patchstore.h"

#include <cctype>

#include "core/sys.h"
#include "core/tests/game_folder_fixture.h"

namespace {

std::string hex(const std::string& s) {
  Sha256Digest d;
  sha256_digest(s.data(), s.size(), &d);
  char h[SHA256_HEX_SIZE];
  sha256_to_hex(d, h);
  return h;
}

// A patch that replaces the bytes [offset, offset + removed) of in by added.
std::string make_patch(const std::string& in, size_t offset, size_t removed, const std::string& added) {
  std::string out = in.substr(0, offset) + added + in.substr(offset + removed);
  return "VELMORPATCH 1\nin " + hex(in) + " " + std::to_string(in.size()) + "\nout " + hex(out) + " " +
         std::to_string(out.size()) + "\n@ " + std::to_string(offset) + " " + std::to_string(removed) + " " +
         std::to_string(added.size()) + "\n" + added + "\n";
}

const std::string kScript = "SKILL health { VAL 100; }\nACTION start { health = 1; }\n";

class PatchStore : public GameFolder {
 protected:
  std::string store() const { return root_ + "/prog/velmorpatch/"; }
  void index(const std::string& text) { write(store() + "index", text); }
  std::string patch_path(const std::string& original) const { return store() + hex(original) + ".patch"; }
  // Loads and gives the text with the console lines the load printed.
  std::string load_logged(const char* name, std::string* log) {
    testing::internal::CaptureStderr();
    plat_console_line_start();
    std::string text = load(name);
    *log = testing::internal::GetCapturedStderr();
    return text;
  }
};

TEST_F(PatchStore, AppliesTheIndexedPatchToTheArchiveEntry) {
  write_archive("GAME.QAR", {{"LEVEL1.QSC", kScript}});
  ASSERT_EQ(arc_open("GAME.QAR"), 1);
  // The row's digest in upper case names the same original and patch file.
  std::string upper = hex(kScript);
  for (char& c : upper) c = char(std::toupper(c));
  index("# shipped fixes\n\n" + upper + " " + std::to_string(kScript.size()) + " LEVEL1.QSC\n");
  write(patch_path(kScript), make_patch(kScript, 19, 3, "250"));
  std::string log;
  EXPECT_EQ(load_logged("level1.qsc", &log), "SKILL health { VAL 250; }\nACTION start { health = 1; }\n");
  EXPECT_EQ(log, "velmorpatch: 1 shipped patch(es) from " + store() + "\nvelmorpatch: level1.qsc -> " +
                     patch_path(kScript) + "\n");
  // Served from the cache from now on, and logged once.
  EXPECT_EQ(load_logged("LEVEL1.QSC", &log).substr(19, 3), "250");
  EXPECT_EQ(log, "");
  EXPECT_EQ(load("level1.qsc", true), kScript);
  // A level change forgets the cache and the logged names, not the index.
  patch_cache_clear();
  load_logged("level1.qsc", &log);
  EXPECT_EQ(log, "velmorpatch: level1.qsc -> " + patch_path(kScript) + "\n");
  opt.patches = 0;
  EXPECT_EQ(load("level1.qsc"), kScript);
}

TEST_F(PatchStore, EveryFailureFallsBackToTheOriginalWithOneLine) {
  const std::string other = "ACTION start { }\n";
  write_archive("GAME.QAR", {{"LEVEL1.QSC", kScript}, {"A.QSC", "aaaa\n"}, {"B.QSC", "bbbb\n"},
                             {"C.QSC", "cccc\n"}, {"D.QSC", "dddd\n"}});
  ASSERT_EQ(arc_open("GAME.QAR"), 5);
  // LEVEL1.QSC: the row names another version of the file.
  std::string rows = hex(other) + " " + std::to_string(other.size()) + " LEVEL1.QSC\n";
  for (const char* name : {"A.QSC", "B.QSC", "C.QSC", "D.QSC"}) {
    std::string text = std::string(4, char(name[0] + 32)) + "\n";
    rows += hex(text) + " 5 " + name + "\n";
  }
  index(rows);
  // A: no patch file. B: not a patch. C: made against text of the same size
  // whose result digest is wrong. D: a patch that reads cleanly but fails a hunk check.
  write(patch_path("bbbb\n"), "garbage\n");
  std::string bad = make_patch("cccc\n", 0, 1, "C");
  bad[bad.find("out ") + 4] ^= 1;  // flip a digit of the out digest (stays hexadecimal)
  write(patch_path("cccc\n"), bad);
  write(patch_path("dddd\n"), make_patch("dddd\n", 0, 1, "D") + "@ 1 9 0\n\n");
  struct Case {
    const char* name;
    std::string text, line;
  } cases[] = {
      {"LEVEL1.QSC", kScript,
       "velmorpatch: no patch for LEVEL1.QSC (size " + std::to_string(kScript.size()) + ", sha256 " + hex(kScript) +
           ")\n"},
      {"A.QSC", "aaaa\n", "velmorpatch: index lists A.QSC but " + patch_path("aaaa\n") + " is missing\n"},
      {"B.QSC", "bbbb\n", "velmorpatch: " + patch_path("bbbb\n") + ": not an VELMORPATCH 1 file\n"},
      {"C.QSC", "cccc\n", "velmorpatch: patch for C.QSC refused: the result does not match the patch's `out` hash\n"},
      {"D.QSC", "dddd\n",
       "velmorpatch: patch for D.QSC refused: hunk out of order or past the end of the original\n"},
  };
  bool first = true;
  for (const Case& c : cases) {
    std::string log;
    EXPECT_EQ(load_logged(c.name, &log), c.text) << c.name;
    std::string header = first ? "velmorpatch: 5 shipped patch(es) from " + store() + "\n" : "";
    EXPECT_EQ(log, header + c.line) << c.name;
    first = false;
    EXPECT_EQ(load_logged(c.name, &log), c.text) << c.name;
    EXPECT_EQ(log, "") << c.name << ": said once per resource";
  }
}

// Originals longer than the stream buffer: one that a row's size names is patched
// whole; one of another size, in the archive or the game folder, is digested
// as a stream for its message, and the same digest and size come out.
TEST_F(PatchStore, LargeOriginalsArePatchedOrNamedByTheirWholeDigest) {
  std::string large, other;
  for (int k = 0; large.size() < SHA256_STREAM_BUFFER + SHA256_STREAM_BUFFER / 3; ++k)
    large += "SET THING_" + std::to_string(k) + ".STATE, " + std::to_string(k * 7 % 1000) + ";\n";
  other = large.substr(0, large.size() - 1000);
  std::string loose = large.substr(500) + "// the game folder's copy\n";
  write_archive("GAME.QAR", {{"LARGE.QSC", large}, {"OTHER.QSC", other}});
  write("LOOSE.QSC", loose);
  ASSERT_EQ(arc_open("GAME.QAR"), 2);
  index(hex(large) + " " + std::to_string(large.size()) + " LARGE.QSC\n" + hex(large) + " " +
        std::to_string(large.size()) + " OTHER.QSC\n" + hex(large) + " " + std::to_string(large.size()) +
        " LOOSE.QSC\n");
  write(patch_path(large), make_patch(large, large.size() - 2, 1, ";;"));
  std::string log;
  EXPECT_EQ(load_logged("LARGE.QSC", &log), large.substr(0, large.size() - 2) + ";;\n");
  EXPECT_EQ(log, "velmorpatch: 3 shipped patch(es) from " + store() + "\nvelmorpatch: LARGE.QSC -> " +
                     patch_path(large) + "\n");
  for (const std::string* text : {&other, &loose}) {
    const char* name = text == &other ? "OTHER.QSC" : "LOOSE.QSC";
    EXPECT_EQ(load_logged(name, &log), *text) << name;
    EXPECT_EQ(log, "velmorpatch: no patch for " + std::string(name) + " (size " + std::to_string(text->size()) +
                       ", sha256 " + hex(*text) + ")\n");
  }
}

// A patch whose out line claims far more than it can produce is refused
// before any room is taken for it, without a script error.
TEST_F(PatchStore, HugeOutClaimFallsBackWithoutAnError) {
  write_archive("GAME.QAR", {{"LEVEL1.QSC", kScript}});
  ASSERT_EQ(arc_open("GAME.QAR"), 1);
  index(hex(kScript) + " " + std::to_string(kScript.size()) + " LEVEL1.QSC\n");
  std::string patch = make_patch(kScript, 19, 3, "250");
  size_t out_line = patch.find("\nout ") + 5 + 64;
  patch.replace(out_line, patch.find('\n', out_line + 1) - out_line, " 2147483647");
  write(patch_path(kScript), patch);
  // The original and the patch are the only blocks the refusal may take.
  mem_fail_after(2);
  testing::internal::CaptureStderr();
  char path[512];
  EXPECT_EQ(patch_lookup("LEVEL1.QSC", path, sizeof path), 0);
  std::string log = testing::internal::GetCapturedStderr();
  mem_fail_after(-1);
  EXPECT_EQ(log, "velmorpatch: 1 shipped patch(es) from " + store() +
                     "\nvelmorpatch: patch for LEVEL1.QSC refused: hunks do not produce the `out` size\n");
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(load_logged("LEVEL1.QSC", &log), kScript);
  EXPECT_EQ(log, "");
}

// Where the program's folder holds no store (the tool itself may bear the
// folder's name there), the game folder's store is read; the program's wins
// when both are there.
TEST_F(PatchStore, StoreInTheGameFolderWhenNoneIsBesideTheProgram) {
  write_archive("GAME.QAR", {{"LEVEL1.QSC", kScript}});
  ASSERT_EQ(arc_open("GAME.QAR"), 1);
  const std::string row = hex(kScript) + " " + std::to_string(kScript.size()) + " LEVEL1.QSC\n";
  write("prog/velmorpatch", "the program file of the patch tool");
  write("velmorpatch/index", row);
  write("velmorpatch/" + hex(kScript) + ".patch", make_patch(kScript, 19, 3, "251"));
  std::string log;
  EXPECT_EQ(load_logged("LEVEL1.QSC", &log).substr(19, 3), "251");
  EXPECT_EQ(log, "velmorpatch: 1 shipped patch(es) from " + root_ + "/velmorpatch/\nvelmorpatch: LEVEL1.QSC -> " +
                     root_ + "/velmorpatch/" + hex(kScript) + ".patch\n");

  std::filesystem::remove("prog/velmorpatch");
  index(row);
  write(patch_path(kScript), make_patch(kScript, 19, 3, "252"));
  patch_set_store_base((root_ + "/prog/").c_str());
  EXPECT_EQ(load_logged("LEVEL1.QSC", &log).substr(19, 3), "252");
}

TEST_F(PatchStore, LooseReplacementsAndNamesThatNeverUseTheStore) {
  write("DATA/level1.qsc", "from data");
  write("DATA/velmorpatch/level1.qsc", "replaced in data");
  write("velmorpatch/level1.qsc", "replaced in game folder");
  write("velmorpatch/only.txt", "game folder only");
  ASSERT_EQ(file_add_search_path("DATA"), 1);
  std::string log;
  EXPECT_EQ(load_logged("LEVEL1.QSC", &log), "replaced in data");  // search folders first
  EXPECT_EQ(log, "velmorpatch: LEVEL1.QSC -> DATA/velmorpatch/level1.qsc\n");
  EXPECT_EQ(load_logged("ONLY.TXT", &log), "game folder only");
  EXPECT_EQ(load_logged("DATA/level1.qsc", &log), "from data");
  EXPECT_EQ(log, "");
  char path[512];
  EXPECT_EQ(patch_lookup("DATA\\level1.qsc", path, sizeof path), 0);
  EXPECT_EQ(patch_lookup("", path, sizeof path), 0);
  EXPECT_EQ(patch_lookup(nullptr, path, sizeof path), 0);
}

TEST_F(PatchStore, IndexAndLogAreBounded) {
  // 300 rows after a comment whose tail, past the line buffer, would read as a row.
  std::string rows;
  for (int i = 0; i < 300; ++i) rows += hex(std::to_string(i)) + " 1 F" + std::to_string(i) + ".TXT\n";
  rows = "#" + std::string(254, ' ') + hex("y") + " 1 TAIL.TXT\n" + rows;
  index(rows);
  testing::internal::CaptureStderr();
  patch_load_index();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(patch_index.count, PATCH_INDEX_ROWS);
  EXPECT_STREQ(patch_index.rows[0].name, "F0.TXT");
  // The 44 rows past the 256th are named; lines that are no rows to the
  // engine (a negative size, words) are not counted among them.
  EXPECT_EQ(log, "velmorpatch: 256 shipped patch(es) from " + store() + "\nvelmorpatch: " + store() +
                     "index holds 44 rows past the first 256, which are not read\n");
  index(rows + hex("z") + " -1 NEG.TXT\nnot a row\n");
  patch_set_store_base((root_ + "/prog/").c_str());
  testing::internal::CaptureStderr();
  patch_load_index();
  log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("index holds 44 rows past the first 256"), std::string::npos) << log;

  // The first 32 names are logged once each; later names at every use.
  testing::internal::CaptureStderr();
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 33; ++i) patch_log_use(("N" + std::to_string(i)).c_str(), "p");
  patch_log_use(nullptr, "p");
  patch_log_use("X", nullptr);
  log = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, 34u);
}

TEST_F(PatchStore, CacheKeepsSixtyFourResultsAndASpare) {
  for (int i = 0; i < PATCH_CACHE_ENTRIES + 2; ++i) {
    std::string name = "R" + std::to_string(i);
    uint8_t* data = static_cast<uint8_t*>(mem_alloc(3));
    data[0] = uint8_t('a' + i % 26);
    patch_cache_store(name.c_str(), "p", i % 2 || i >= PATCH_CACHE_ENTRIES ? data : (mem_free(data), nullptr), 1);
  }
  char path[512];
  EXPECT_EQ(patch_lookup("R1", path, sizeof path), 1);
  EXPECT_EQ(patch_lookup("R0", path, sizeof path), 0);  // a negative entry
  EXPECT_EQ(patch_lookup("R64", path, sizeof path), 0);  // the spare went to R65
  int32_t length = 0;
  uint8_t* data = patch_load("r65", &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(data[0], uint8_t('a' + 65 % 26));
  EXPECT_EQ(data[1], 0);
  mem_free(data);
}

}  // namespace

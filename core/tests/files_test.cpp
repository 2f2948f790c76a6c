#include "core/files.h"

#include <cstring>

#include "core/tests/game_folder_fixture.h"

namespace {

using FileLookup = GameFolder;

// What file_open_nocase opened ("<null>" when nothing), relative to the game folder.
std::string opened(const char* path) {
  char out[FILE_NAME_BUFFER] = "untouched";
  std::FILE* f = file_open_nocase(path, out, sizeof out);
  if (!f) return "<null>";
  std::fclose(f);
  return out;
}

TEST_F(FileLookup, OpensWithoutRegardToCaseAndByDosShortName) {
  for (const char* p : {"one/textures.qar", "two/textures.qar", "two/Textures.QAR", "short/longfilename.txt",
                        "short/LONGFI.TXT", "twolong/longfilename.txt", "twolong/longfile2.txt", "plain/doc~1",
                        "plain/document", "MAPS/level1.qlv", "ext/longfilename.text", "ext/longfi.txt.bak"})
    write(p, p);
  std::filesystem::create_directories("dirs/Folder.QSC");
  struct Case {
    const char* path;
    const char* expect;
  } cases[] = {
      {"one/TEXTURES.QAR", "one/textures.qar"},
      {"one/textures.qar", "one/textures.qar"},
      {"two/TEXTURES.QAR", "<null>"},  // two entries fit and neither is exact
      {"two/Textures.QAR", "two/Textures.QAR"},
      {"short/LONGFI~1.TXT", "short/longfilename.txt"},  // never the 8.3 entry LONGFI.TXT
      {"short/longfi~7.txt", "short/longfilename.txt"},
      {"twolong/LONGFI~1.TXT", "<null>"},
      {"plain/DOC~1", "plain/doc~1"},  // no extension: an ordinary name
      {"ext/LONGFI~1.TXT", "<null>"},  // extension must equal the text from the last dot
      {"MAPS\\LEVEL1.QLV", "MAPS/level1.qlv"},
      {"maps\\LEVEL1.QLV", "MAPS/level1.qlv"},  // folder parts match as on DOS too
      {"", "<null>"},
      {"missing/X.QSC", "<null>"},
  };
  for (const Case& c : cases) EXPECT_EQ(opened(c.path), c.expect) << c.path;
  EXPECT_EQ(file_open_nocase(nullptr, nullptr, 0), nullptr);
  std::string long_folder(600, 'f');
  EXPECT_EQ(opened((long_folder + "/X").c_str()), "<null>");

  EXPECT_EQ(load("dirs/FOLDER.QSC"), "<none>");  // a folder opens but is no resource

  // Without a folder part the entry name alone is the path.
  std::filesystem::current_path("one");
  EXPECT_EQ(opened("Textures.Qar"), "textures.qar");
}

TEST_F(FileLookup, SearchFoldersAndDosFolderTails) {
  write("DATA/wall.pcx", "data");
  write("FOO/DATA/deep.pcx", "deep");
  write("DATA/deep.pcx", "shallow");
  char out[FILE_NAME_BUFFER];
  std::FILE* f = file_open_in_dos_folder("C:\\GAMES\\FOO\\DATA", "DEEP.PCX", out, sizeof out);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_STREQ(out, "FOO/DATA/deep.pcx");  // longest tail first
  EXPECT_EQ(file_open_in_dos_folder("GAMES\\DATA", "WALL.PCX", out, sizeof out), nullptr);  // not absolute
  EXPECT_EQ(file_open_in_dos_folder("C:", "WALL.PCX", out, sizeof out), nullptr);

  EXPECT_EQ(file_find("WALL.PCX", out, sizeof out), 0);
  EXPECT_STREQ(out, "WALL.PCX");
  ASSERT_EQ(file_add_search_path("D:\\OLD\\DATA"), 1);
  ASSERT_EQ(file_find("WALL.PCX", out, sizeof out), 1);
  EXPECT_STREQ(out, "DATA/wall.pcx");
  EXPECT_EQ(load("wall.pcx"), "data");
}

// Search folders as scripts write them, against the folders on disk.
TEST_F(FileLookup, FoldersWrittenTheDosWay) {
  write("lib/sub/a.qsc", "a");
  write("LIB2/Deep/b.pcx", "b");
  write("game/lib/c.voc", "c");
  write("dup/d.txt", "1");
  write("DUP/d.txt", "2");
  struct Case {
    const char* folder;
    const char* name;
    const char* expect;  // the path found, "<none>" when not found
  } cases[] = {
      {"lib\\sub", "A.QSC", "lib/sub/a.qsc"},
      {".\\lib\\sub", "A.QSC", "./lib/sub/a.qsc"},
      {"lib\\sub\\", "A.QSC", "lib/sub/a.qsc"},
      {"lib/sub/", "a.qsc", "lib/sub/a.qsc"},
      {"LIB\\SUB", "a.qsc", "lib/sub/a.qsc"},
      {".\\Lib\\.\\Sub", "a.qsc", "./lib/./sub/a.qsc"},
      {"lib2\\deep", "B.PCX", "LIB2/Deep/b.pcx"},
      {"C:\\GAME\\LIB", "C.VOC", "game/lib/c.voc"},
      {"C:\\OTHER\\LIB\\SUB", "A.QSC", "lib/sub/a.qsc"},  // the tail that is there
      {"Dup", "D.TXT", "<none>"},                              // two folders fit: neither is taken
      {"lib\\nothere", "A.QSC", "<none>"},
  };
  for (const Case& c : cases) {
    file_clear_search_paths();
    ASSERT_EQ(file_add_search_path(c.folder), 1);
    char out[FILE_NAME_BUFFER];
    bool found = file_find(c.name, out, sizeof out) == 1;
    EXPECT_EQ(found ? std::string(out) : "<none>", c.expect) << c.folder;
  }
  EXPECT_EQ(load("A.QSC"), "<none>");
  ASSERT_EQ(file_add_search_path("Lib\\Sub\\"), 1);
  EXPECT_EQ(load("A.QSC"), "a");
}

// Only regular files are resources: a folder of a resource's name neither ends
// a search nor stands for the file.
TEST_F(FileLookup, FoldersNamedLikeResourcesAreNoFiles) {
  std::filesystem::create_directories("LEVEL1.QSC");
  std::filesystem::create_directories("Level2.qsc");
  write("level2.QSC", "loose two");
  write("DATA/level1.qsc", "from data");
  std::filesystem::create_directories("velmorpatch/LEVEL1.QSC");
  std::filesystem::create_directories("GAME.QAR");
  ASSERT_EQ(file_add_search_path("DATA"), 1);
  char out[FILE_NAME_BUFFER];
  ASSERT_EQ(file_find("LEVEL1.QSC", out, sizeof out), 1);
  EXPECT_STREQ(out, "DATA/level1.qsc");
  EXPECT_EQ(opened("LEVEL2.QSC"), "level2.QSC");  // the folder is not a second match
  EXPECT_EQ(load("level1.qsc"), "from data");
  EXPECT_EQ(patch_lookup("LEVEL1.QSC", out, sizeof out), 0);
  EXPECT_EQ(file_resource_exists("LEVEL1.QSC"), -2);  // existence looks at the name as given only
  EXPECT_EQ(arc_open("GAME.QAR"), -1);
}

TEST_F(FileLookup, SearchFolderListIsBounded) {
  EXPECT_EQ(file_add_search_path("DATA"), 1);
  EXPECT_EQ(file_add_search_path("data"), 1);
  EXPECT_EQ(file_add_search_path(nullptr), 1);
  for (int i = 1; i < FILE_MAX_SEARCH_PATHS; ++i)
    EXPECT_EQ(file_add_search_path(("F" + std::to_string(i)).c_str()), 1);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(file_add_search_path("ONE_TOO_MANY"), 0);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_STREQ(file_search_paths[0], "DATA");
  EXPECT_EQ(file_search_paths[FILE_MAX_SEARCH_PATHS], nullptr);
  file_clear_search_paths();
  EXPECT_EQ(file_search_paths[0], nullptr);
  EXPECT_EQ(file_add_search_path("ONE_TOO_MANY"), 1);
}

TEST_F(FileLookup, StoreThenArchiveThenFileSystem) {
  write("level1.qsc", "loose");
  write("sound.voc", "loose sound");
  write("MAPS/level1.qlv", "loose map");
  write("empty.txt", "");
  write_archive("GAME.QAR", {{"LEVEL1.QSC", "archived"}, {"LEVEL1.QLV", "archived map"}, {"ZERO.DAT", ""}});
  ASSERT_EQ(arc_open("GAME.QAR"), 3);
  EXPECT_EQ(load("LEVEL1.QSC"), "archived");
  EXPECT_EQ(load("Sound.VOC"), "loose sound");
  EXPECT_EQ(load("MAPS\\LEVEL1.QLV"), "archived map");  // the archive by base name
  EXPECT_EQ(load("empty.txt"), "<none>");
  EXPECT_EQ(load("nothing.txt"), "<none>");
  EXPECT_EQ(load(""), "<none>");
  EXPECT_EQ(load(nullptr), "<none>");

  // A replacement in the game folder's store folder shadows both.
  write("velmorpatch/LEVEL1.QSC", "replaced");
  write("velmorpatch/SOUND.VOC", "replaced sound");
  testing::internal::CaptureStderr();
  EXPECT_EQ(load("level1.qsc"), "replaced");
  EXPECT_EQ(load("level1.qsc"), "replaced");
  EXPECT_EQ(load("sound.voc"), "replaced sound");
  EXPECT_EQ(load("level1.qsc", true), "archived");
  EXPECT_EQ(load("./level1.qsc"), "archived");  // a name with a folder never uses the store
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "velmorpatch: level1.qsc -> velmorpatch/LEVEL1.QSC\n"
            "velmorpatch: sound.voc -> velmorpatch/SOUND.VOC\n");
  opt.patches = 0;
  EXPECT_EQ(load("level1.qsc"), "archived");
}

TEST_F(FileLookup, ExistenceAndQxtNames) {
  write("loose.txt", "x");
  write_archive("GAME.QAR", {{"INNER.PCX", "y"}});
  ASSERT_EQ(arc_open("GAME.QAR"), 1);
  EXPECT_EQ(file_resource_exists(nullptr), -1);
  EXPECT_EQ(file_resource_exists("LOOSE.TXT"), 0);
  EXPECT_EQ(file_resource_exists("inner.pcx"), 0);
  EXPECT_EQ(file_resource_exists("PICS\\INNER.PCX"), -2);  // the archive by whole name only
  EXPECT_EQ(file_resource_exists("gone.txt"), -2);
  struct Case {
    const char* name;
    int expect;
  } cases[] = {{"A.QXT", 2}, {"a.qxt", 2}, {"A.QXT.BAK", 1}, {"A.B.QXT", 1}, {"QXT", 1}, {"", 1}, {nullptr, 1}};
  for (const Case& c : cases) EXPECT_EQ(file_is_qxt(c.name), c.expect) << (c.name ? c.name : "null");
}

// Streams a resource in chunks of the given size; "<none>" when the first chunk fails.
std::string stream_all(const char* name, int32_t chunk) {
  std::string text;
  std::vector<uint8_t> buf(static_cast<size_t>(chunk));
  const char* next = name;
  for (;;) {
    int32_t length = chunk;
    uint8_t* got = file_stream_read(next, &length, buf.data());
    next = nullptr;
    if (!got) {
      EXPECT_EQ(length, 0);
      break;
    }
    EXPECT_GT(length, 0);
    text.append(reinterpret_cast<char*>(buf.data()), size_t(length));
  }
  return text.empty() ? "<none>" : text;
}

TEST_F(FileLookup, StreamsFromEverySource) {
  std::string flic;
  for (int i = 0; i < 5000; ++i) flic += char('A' + i % 7 + (i / 1000));
  write("loose.fli", flic + "loose");
  write_archive("GAME.QAR", {{"INTRO.FLI", flic}, {"OTHER.DAT", "other"}});
  write("velmorpatch/REPL.FLI", "replacement");
  ASSERT_EQ(arc_open("GAME.QAR"), 2);
  testing::internal::CaptureStderr();
  for (int32_t chunk : {1, 7, 4096}) {
    EXPECT_EQ(stream_all("intro.fli", chunk), flic) << chunk;
    EXPECT_EQ(stream_all("LOOSE.FLI", chunk), flic + "loose") << chunk;
    EXPECT_EQ(stream_all("repl.fli", chunk), "replacement") << chunk;
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(stream_all("missing.fli", 16), "<none>");

  // Bad requests give null and length 0.
  uint8_t buf[8];
  int32_t length = 0;
  EXPECT_EQ(file_stream_read("intro.fli", &length, buf), nullptr);
  length = 8;
  EXPECT_EQ(file_stream_read("intro.fli", &length, nullptr), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(file_stream_read("intro.fli", nullptr, buf), nullptr);

  // A whole read from the archive takes the decoder over and ends the stream.
  length = 8;
  ASSERT_NE(file_stream_read("intro.fli", &length, buf), nullptr);
  EXPECT_EQ(load("other.dat"), "other");
  length = 8;
  EXPECT_EQ(file_stream_read(nullptr, &length, buf), nullptr);
  EXPECT_EQ(length, 0);

  // Closing the archive ends the stream too.
  length = 8;
  ASSERT_NE(file_stream_read("intro.fli", &length, buf), nullptr);
  arc_close();
  length = 8;
  EXPECT_EQ(file_stream_read("", &length, buf), nullptr);
}

TEST_F(FileLookup, EntryWithAnUnboundedSizeIsPassedOver) {
  // A hand-made directory: the first entry claims an unpacked size of -16.
  std::string raw("HUGE.BMP\0\0\0\0\0", 13);
  raw += std::string("\0\0\0\3\xFF\xFF\xFF\xF0", 8) + std::string("\xFF" "ab", 3);
  raw += std::string("LIAR.BMP\0\0\0\0\0", 13);
  raw += std::string("\0\0\0\3\x7F\xFF\xFF\xF0", 8) + std::string("\xFF" "cd", 3);
  write("BAD.QAR", raw);
  write("huge.bmp", "from the folder");
  ASSERT_EQ(arc_open("BAD.QAR"), 2);
  EXPECT_EQ(load("HUGE.BMP"), "from the folder");
  EXPECT_EQ(load("LIAR.BMP"), "cd");  // claims 2 GB; its bytes give two
  EXPECT_EQ(stream_all("HUGE.BMP", 64), "from the folder");
  EXPECT_EQ(msg_error_count, 0);
}

}  // namespace

/*
 * Calls the string and file-printing natives directly and checks the text they leave behind. A
 * TestString provides a StringDef with a fixed capacity, and string_ref turns its address into the
 * integer a native takes. Printing goes through one current file: vm_printfile selects it, later
 * vm_print_value calls write to it, and vm_close_print_file has to run before the file is read
 * back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "core/options.h"
#include "script/tests/vm_fixture.h"
#include "world/records/world.h"

using namespace vmtest;

namespace {

using StringNatives = VmTest;

int64_t string_ref(TestString& s) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(&s.def)); }

TEST_F(StringNatives, ToStringWritesWholeNumbersBareAndFractionsWithThreeDigits) {
  struct Case {
    Fixed x;
    const char* text;
  };
  // 1024 is 1.0, so 2560 gives 2.500, and 1, about 0.00098, rounds to 0.001.
  const Case cases[] = {{2048, "2"}, {2560, "2.500"}, {-1024, "-1"}, {-512, "-0.500"}, {1, "0.001"}, {0, "0"}};
  for (const Case& c : cases) {
    TestString s("", 16);
    vm_to_string(string_ref(s), c.x);
    EXPECT_EQ(s.text(), c.text) << c.x;
  }
  TestString small("", 4);  // capacity 4 keeps 3 characters
  vm_to_string(string_ref(small), 123456 * 1024);
  EXPECT_EQ(small.text(), "123");
}

TEST_F(StringNatives, SetAndAddStringCutToTheCapacity) {
  TestString to("", 4), from("abcdef");
  vm_set_string(string_ref(to), string_ref(from));
  EXPECT_EQ(to.text(), "abc");
  // Capacity 6 holds five characters, so "ab" takes only "cde" from the tail.
  TestString longer("ab", 6), tail("cdefgh");
  vm_add_string(string_ref(longer), string_ref(tail));
  EXPECT_EQ(longer.text(), "abcde");
  vm_add_string(string_ref(longer), string_ref(tail));  // already full: unchanged
  EXPECT_EQ(longer.text(), "abcde");
  vm_set_string(0, string_ref(from));  // a null record does nothing
  TestString number("12.5abc");
  // The leading number is read and the letters after it ignored: 12.5 * 1024 = 12800.
  EXPECT_EQ(vm_set_skill(string_ref(number), 0), 12800);
}

TEST_F(StringNatives, PrintFileNamesSlotsAndAppendMode) {
  char saved[1024];
  ASSERT_EQ(getcwd(saved, sizeof saved), saved);
  std::string dir = testing::TempDir() + "vm_print" + std::to_string(getpid());
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()), 0);
  // Print files are opened relative to the working directory, so the test moves to an empty one
  // and goes back at the end.
  ASSERT_EQ(chdir(dir.c_str()), 0);

  Skill* append = skill("APPEND_MODE", 1024);
  TestString name("report"), thirteen("thirteen_char"), bad("a/b");
  Fixed value = 1536;
  EXPECT_EQ(vm_printfile(string_ref(name), 2048 + 500), 0);  // slot 2; the first five characters
  vm_print_value(value, 0);
  // Selecting the same file again in append mode keeps the first value, and nothing separates the
  // two: 1536 / 1024 = 1.5, then -1.5.
  vm_printfile(string_ref(name), 2048);
  vm_print_value(-value, 0);
  vm_close_print_file();
  EXPECT_EQ(slurp("repor2.TXT"), "1.500-1.500");

  append->val = 0;  // "w": the file starts again
  vm_printfile(string_ref(name), 2048);
  vm_print_value(0, 0);
  vm_printfile(string_ref(thirteen), 5 * 1024);  // too long: "print" slot 0
  vm_print_value(1024, 0);
  vm_close_print_file();
  EXPECT_EQ(slurp("repor2.TXT"), "0.000");
  EXPECT_EQ(slurp("print0.TXT"), "1.000");

  int errors = msg_error_count;
  testing::internal::CaptureStderr();
  EXPECT_EQ(vm_printfile(string_ref(bad), 0), -1);
  EXPECT_EQ(vm_printfile(string_ref(bad), 0), -1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(msg_error_count, errors + 1);  // reported once

  std::snprintf(eng_save_dir, sizeof eng_save_dir, "%s", "saves");  // as -DIR gives it
  vm_printfile(string_ref(name), 0);
  vm_print_value(2048, 0);
  vm_close_print_file();
  EXPECT_EQ(slurp("saves/repor0.TXT"), "2.000");
  // The save directory is global and would redirect later tests' files.
  eng_save_dir[0] = 0;
  ASSERT_EQ(chdir(saved), 0);
}

}  // namespace

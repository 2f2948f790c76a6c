/*
 * Checks SHA-256 digests against fixed vectors, against the system's sha256sum and through a file
 * descriptor, then checks the hex text form both ways. Expected values are hex strings, so the
 * tests lean on sha256_to_hex, which has its own round trip in the last test. The file tests
 * create temporary files under /tmp and need a POSIX system.
 */
#include "core/common/sha256.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string hex_of(const void* data, size_t length) {
  Sha256Digest d;
  sha256_digest(data, length, &d);
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(d, hex);
  return hex;
}

std::string hex_of(const std::string& s) { return hex_of(s.data(), s.size()); }

// Padding adds one byte and an 8-byte length, so 55 bytes still fit one 64-byte block (55 + 1 + 8)
// while 56 need a second. 63, 64 and 65 surround the block edge, and 120 repeats the 56 case after
// one full block.
TEST(Sha256, KnownVectorsAndPaddingBoundaries) {
  struct Case {
    std::string input;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hex_of(c.input), c.hex) << "length " << c.input.size();
    // Fed in uneven pieces, the stream gives the same digest.
    Sha256Ctx ctx;
    sha256_init(&ctx);
    // The piece sizes run 1, 4, 13, 40, 24, 73 and so on, never above 97, so pieces end at varying
    // places within a block. The min cuts the last piece to what is left.
    for (size_t pos = 0, step = 1; pos < c.input.size(); pos += step, step = step * 3 % 97 + 1)
      sha256_update(&ctx, c.input.data() + pos, std::min(step, c.input.size() - pos));
    // An empty update with a null pointer must leave the digest unchanged.
    sha256_update(&ctx, nullptr, 0);
    Sha256Digest d;
    sha256_final(&ctx, &d);
    char hex[SHA256_HEX_SIZE];
    sha256_to_hex(d, hex);
    EXPECT_STREQ(hex, c.hex) << "streamed, length " << c.input.size();
  }
}

TEST(Sha256, AgreesWithSha256sumOnGeneratedFile) {
  // The 17 extra bytes keep the length off a block boundary. The fixed seed gives the same data on
  // every run.
  std::vector<uint8_t> data(3 * 1024 * 1024 + 17);
  uint32_t x = 12345;
  for (auto& b : data) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  // A writable array is needed because mkstemp replaces the X characters in place.
  char path[] = "/tmp/sha256_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  if (!data.empty()) {
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
  }
  // Closing flushes the buffered bytes, so it must come before sha256sum reads the file. It also
  // closes fd, which the stream took over.
  fclose(f);
  std::string cmd = std::string("sha256sum ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  // If the command cannot be run, its output is empty and the test stops here.
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  pclose(p);
  std::remove(path);
  // sha256sum prints the 64 hex digits first and the file name after them, so only the first 64
  // characters are compared.
  EXPECT_EQ(std::string(line, 64), hex_of(data.data(), data.size()));
}

TEST(Sha256, FileDigestsReadAsAStreamMatchTheKnownVectors) {
  // A million "a" (four stream buffers) and then "abc".
  char path[] = "/tmp/sha256_stream_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text = std::string(1000000, 'a') + "abc";
  ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
  struct Case {
    off_t from;
    uint64_t limit, length;
    const char* hex;
  } cases[] = {
      {0, 1000000, 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {1000000, 3, 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {1000000, uint64_t(1) << 40, 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {1000003, 100, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  for (const Case& c : cases) {
    // Reading begins at the descriptor's current position, which the previous case has moved, so
    // each case seeks first. From 1000000 only "abc" remains, even under a limit of 2^40, and from
    // 1000003 nothing does.
    ASSERT_EQ(lseek(fd, c.from, SEEK_SET), c.from);
    Sha256Digest d;
    // 99 is no case's expected length, so a length left unset is noticed.
    uint64_t length = 99;
    ASSERT_EQ(sha256_read_fd(fd, c.limit, &d, &length), 1) << c.from;
    char hex[SHA256_HEX_SIZE];
    sha256_to_hex(d, hex);
    EXPECT_STREQ(hex, c.hex) << c.from;
    EXPECT_EQ(length, c.length) << c.from;
  }
  close(fd);
  std::remove(path);
  // A folder opens but cannot be read.
  int folder = open("/tmp", O_RDONLY);
  ASSERT_GE(folder, 0);
  Sha256Digest d;
  uint64_t length = 99;
  EXPECT_EQ(sha256_read_fd(folder, 100, &d, &length), 0);
  EXPECT_EQ(length, 0u);
  close(folder);
}

TEST(Sha256, HexFormsRoundTripAndRejectMalformedText) {
  Sha256Digest d;
  // The bytes run A5, CA, EF, 14 and on, wrapping at 256, which puts both letters and digits into
  // the hex text.
  for (int i = 0; i < 32; ++i) d.bytes[i] = uint8_t(i * 37 + 0xA5);
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(d, hex);
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(hex[i] >= 'A' && hex[i] <= 'F');
  std::string upper = hex, mixed = hex;
  for (auto& c : upper) c = char(toupper(c));
  // Raising every second character gives the two digits of one byte different cases, as in "Ca".
  for (size_t i = 0; i < mixed.size(); i += 2) mixed[i] = char(toupper(mixed[i]));
  for (const std::string& text : {std::string(hex), upper, mixed}) {
    Sha256Digest back{};
    ASSERT_EQ(sha256_from_hex(text.c_str(), &back), 1) << text;
    EXPECT_EQ(back, d);
  }
  const std::string good = hex;
  // One digit too few, one too many, a trailing space, a wrong character at the start or in the
  // middle, and no text: the whole string must be exactly 64 hex digits.
  const std::string bad[] = {good.substr(0, 63), good + "0", good + " ", "g" + good.substr(1),
                             good.substr(0, 40) + "-" + good.substr(41), ""};
  for (const std::string& text : bad) EXPECT_EQ(sha256_from_hex(text.c_str(), &d), 0) << text;
  EXPECT_EQ(sha256_from_hex(nullptr, &d), 0);
}

}  // namespace

// AES-128 segment decryption against the real encrypters: every ciphertext here is made at
// test time by `openssl enc -aes-128-cbc -K <key hex> -iv <iv hex>` (PKCS#7 padding is its
// default) or by ffmpeg's HLS muxer, and the expected plain bytes are what went into them (or
// what `openssl enc -d` gives back).

#include "download/segment_cipher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.h"
#include "support/stream_maker.h"
#include "support/temp_dir.h"

namespace vantrel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using test::Succeeds;

AesBlock BlockFromHex(const std::string& hex) {
  AesBlock block{};
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<unsigned char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  }
  return block;
}

std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// `openssl enc` run on `plain`; "" when it failed.
std::string OpensslCipher(const TempDir& dir, const std::string& direction,
                          const std::string& input, const std::string& keyHex,
                          const std::string& ivHex) {
  WriteFileBytes(dir.File("in"), input);
  std::remove(dir.File("out").c_str());
  if (!Succeeds({"openssl", "enc", direction, "-aes-128-cbc", "-K", keyHex, "-iv", ivHex, "-in",
                 dir.File("in"), "-out", dir.File("out")})) {
    return {};
  }
  return ReadFileBytes(dir.File("out"));
}

struct Decrypted {
  bool finished = false;
  Bytes plain;
};

// Feeds the ciphertext in pieces of `pieceSize` bytes, checking that the plain bytes come out
// as the input goes in: never more held back than a block and a part of one.
Decrypted DecryptInPieces(const Bytes& cipher, const AesBlock& key, const AesBlock& iv,
                          std::size_t pieceSize) {
  Aes128CbcDecryptor decryptor(key, iv);
  Decrypted result;
  for (std::size_t fed = 0; fed < cipher.size();) {
    const std::size_t piece = std::min(pieceSize, cipher.size() - fed);
    EXPECT_TRUE(decryptor.Update(cipher.data() + fed, piece, result.plain));
    fed += piece;
    EXPECT_LE(result.plain.size(), fed);
    EXPECT_LT(fed - result.plain.size(), 32U);
  }
  result.finished = decryptor.Finish(result.plain);
  return result;
}

constexpr std::size_t kPieceSizes[] = {1, 7, 4096};

TEST(SegmentCipher, ReadIvAttribute) {
  struct Case {
    const char* what;
    std::string_view text;
    std::optional<std::string> hex;
  };
  const Case cases[] = {
      {"lower case", "0x00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeeff"},
      {"upper case prefix and digits", "0X00112233445566778899AABBCCDDEEFF",
       "00112233445566778899aabbccddeeff"},
      {"one", "0x00000000000000000000000000000001", "00000000000000000000000000000001"},
      {"31 digits", "0x0011223344556677889aabbccddeeff", std::nullopt},
      {"33 digits", "0x00112233445566778899aabbccddeeff0", std::nullopt},
      {"no 0x", "00112233445566778899aabbccddeeff", std::nullopt},
      {"no 0x, 34 digits", "0000112233445566778899aabbccddeeff", std::nullopt},
      {"not hexadecimal", "0x00112233445566778899aabbccddeefg", std::nullopt},
      {"quoted", "\"0x00112233445566778899aabbccddeeff\"", std::nullopt},
      {"blank after", "0x00112233445566778899aabbccddeeff ", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<AesBlock> iv = ReadIvAttribute(c.text);
    ASSERT_EQ(iv.has_value(), c.hex.has_value());
    if (iv) {
      EXPECT_EQ(*iv, BlockFromHex(*c.hex));
    }
  }
}

TEST(SegmentCipher, SequenceIvIsTheBigEndianNumber) {
  struct Case {
    std::int64_t sequence;
    const char* hex;
  };
  const Case cases[] = {
      {0, "00000000000000000000000000000000"},
      {1, "00000000000000000000000000000001"},
      {std::int64_t{1} << 40, "00000000000000000000010000000000"},
      {0x0102030405060708, "00000000000000000102030405060708"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(SequenceIv(c.sequence), BlockFromHex(c.hex));
  }
}

TEST(SegmentCipher, DecryptsWhatOpensslEncrypted) {
  constexpr const char* kKeyA = "000102030405060708090a0b0c0d0e0f";
  constexpr const char* kKeyB = "101112131415161718191a1b1c1d1e1f";
  enum class Damage { kNone, kCutShort, kEmptied };
  struct Case {
    const char* what;
    std::size_t plainSize;
    const char* keyHex;         // what openssl encrypts with
    const char* ivHex;          // the IV openssl is given
    const char* decryptKeyHex;  // what we decrypt with
    const char* ivAttribute;    // the playlist's IV attribute, or none: the sequence number's
    std::int64_t sequence;
    Damage damage;
    bool decrypts;
  };
  const Case cases[] = {
      {"explicit IV", 10000, kKeyA, "0123456789abcdef0123456789abcdef", kKeyA,
       "0x0123456789ABCDEF0123456789abcdef", 0, Damage::kNone, true},
      // A multiple of 16 gets a whole block of padding.
      {"sequence-number IV", 4096, kKeyA, "00000000000000000000000000000007", kKeyA, nullptr, 7,
       Damage::kNone, true},
      {"the next segment under a new key", 5000, kKeyB, "00000000000000000000000000000008", kKeyB,
       nullptr, 8, Damage::kNone, true},
      {"empty plain text is one block of padding", 0, kKeyA, "00000000000000000000000000000009",
       kKeyA, nullptr, 9, Damage::kNone, true},
      // The padding check is what fails: for these bytes the wrong key's last block does
      // not end in valid PKCS#7 padding.
      {"wrong key", 5000, kKeyA, "00000000000000000000000000000008", kKeyB, nullptr, 8,
       Damage::kNone, false},
      {"cut short of a block", 1000, kKeyA, "0123456789abcdef0123456789abcdef", kKeyA,
       "0x0123456789abcdef0123456789abcdef", 0, Damage::kCutShort, false},
      {"empty input", 1000, kKeyA, "00000000000000000000000000000001", kKeyA, nullptr, 1,
       Damage::kEmptied, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string plain(c.plainSize, '\0');
    for (std::size_t i = 0; i < plain.size(); ++i) {
      plain[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
    }
    std::string cipher = OpensslCipher(dir, "-e", plain, c.keyHex, c.ivHex);
    ASSERT_EQ(cipher.size(), (c.plainSize / 16 + 1) * 16) << "openssl enc failed";
    if (c.damage == Damage::kCutShort) {
      cipher.resize(cipher.size() - 5);
    } else if (c.damage == Damage::kEmptied) {
      cipher.clear();
    }
    const AesBlock iv = c.ivAttribute ? *ReadIvAttribute(c.ivAttribute) : SequenceIv(c.sequence);
    for (const std::size_t pieceSize : kPieceSizes) {
      SCOPED_TRACE(pieceSize);
      const Decrypted result =
          DecryptInPieces(ToBytes(cipher), BlockFromHex(c.decryptKeyHex), iv, pieceSize);
      EXPECT_EQ(result.finished, c.decrypts);
      if (c.decrypts) {
        EXPECT_EQ(result.plain, ToBytes(plain));
      }
    }
  }
}

TEST(SegmentCipher, FinishesOnce) {
  const AesBlock key = BlockFromHex("000102030405060708090a0b0c0d0e0f");
  Aes128CbcDecryptor decryptor(key, SequenceIv(0));
  Bytes plain;
  const Bytes block(16, 0);
  EXPECT_TRUE(decryptor.Update(block.data(), block.size(), plain));
  decryptor.Finish(plain);
  EXPECT_FALSE(decryptor.Update(block.data(), block.size(), plain));
  EXPECT_FALSE(decryptor.Finish(plain));
}

// The value of `name=` in a tag's attribute list, without quotes.
std::string Attribute(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(name + "=");
  if (at == std::string::npos) {
    return {};
  }
  std::size_t start = at + name.size() + 1;
  const bool quoted = line[start] == '"';
  start += quoted ? 1 : 0;
  const std::size_t end = line.find(quoted ? '"' : ',', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Every segment of real encrypted HLS streams, decrypted with the key and IV its playlist's
// last #EXT-X-KEY names: MPEG-TS packets (0x47 every 188 bytes), the same bytes `openssl enc
// -d` gives.
TEST(SegmentCipher, DecryptsRealHlsStreams) {
  struct Case {
    const char* what;
    bool (*make)(const std::string& folder);
    std::size_t keys;  // how many distinct keys the stream uses
  };
  const Case cases[] = {
      {"ffmpeg's HLS muxer (-hls_key_info_file)",
       [](const std::string& folder) {
         test::StreamOptions options;
         options.encrypted = true;
         return test::MakeStream(folder, options);
       },
       1},
      {"keys that change along the stream, encrypted by openssl", test::MakeKeyRotationStream, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_TRUE(c.make(dir.path()));
    std::string keyHex;
    std::string ivText;
    std::map<std::string, int> segmentsPerKey;
    std::istringstream playlist(ReadFileBytes(dir.File("index.m3u8")));
    for (std::string line; std::getline(playlist, line);) {
      if (line.rfind("#EXT-X-KEY:", 0) == 0) {
        keyHex = HexOf(ReadFileBytes(dir.File(Attribute(line, "URI"))));
        ivText = Attribute(line, "IV");
      }
      if (line.empty() || line[0] == '#') {
        continue;
      }
      SCOPED_TRACE(line);
      const std::optional<AesBlock> iv = ReadIvAttribute(ivText);
      ASSERT_TRUE(iv);
      ASSERT_EQ(keyHex.size(), 32U);
      const std::string cipher = ReadFileBytes(dir.File(line));
      const std::string expected = OpensslCipher(dir, "-d", cipher, keyHex, ivText.substr(2));
      ASSERT_FALSE(expected.empty());
      const Decrypted result = DecryptInPieces(ToBytes(cipher), BlockFromHex(keyHex), *iv, 7);
      ASSERT_TRUE(result.finished);
      EXPECT_EQ(result.plain, ToBytes(expected));
      ASSERT_EQ(result.plain.size() % 188, 0U);
      for (std::size_t at = 0; at < result.plain.size(); at += 188) {
        ASSERT_EQ(result.plain[at], 0x47) << "at " << at;
      }
      ++segmentsPerKey[keyHex];
    }
    EXPECT_EQ(segmentsPerKey.size(), c.keys);
  }
}

}  // namespace
}  // namespace vantrel

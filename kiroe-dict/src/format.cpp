// Header decoding and encoding of the binary dictionary, and the bounds-checked
// little-endian reads the rest of the module builds on.
#include "kiroe/dict/format.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_io.hpp"

namespace kiroe::dict {

// The switch has no default, so a value outside the listed ids, such as one cast from a number,
// falls out of it and yields "unknown". The views point at string literals and stay valid for the
// life of the program.
std::string_view section_name(SectionId id) {
  switch (id) {
    case SectionId::ConnMatrix: return "conn_matrix";
    case SectionId::PosIsContent: return "pos_is_content";
    case SectionId::JaReadings: return "ja_readings";
    case SectionId::JaEntries: return "ja_entries";
    case SectionId::JaCorrections: return "ja_corrections";
    case SectionId::EnEntries: return "en_entries";
    case SectionId::SymspellIndex: return "symspell_index";
    case SectionId::StringPool: return "string_pool";
    case SectionId::ContextPairs: return "context_pairs";
  }
  return "unknown";
}

namespace {

// Ends the process, so the read functions need no error result and carry on to the unchecked load
// only when the range holds.
[[noreturn]] void out_of_range_read(std::size_t pos, std::size_t width, std::size_t size) {
  std::fprintf(stderr, "kiroe-dict: fatal: %zu-byte read at %zu outside %zu bytes\n", width, pos, size);
  std::abort();
}

// Header positions of the fixed fields.
constexpr std::size_t kVersionPos = 8;
constexpr std::size_t kPosSizePos = 12;
// The nine two-byte ids fill bytes 16 to 33. Bytes 34 to 39 lie between them and the section
// table, and encode leaves them zero.
constexpr std::size_t kSpecialPosPos = 16;
constexpr std::size_t kSectionsPos = 40;

}  // namespace

// The range test is split so that no sum can wrap. The first half guards the unsigned subtraction
// in the second: with 10 bytes, position 6 leaves four and passes, while 7 leaves three and
// aborts.
std::uint32_t read_u32(std::string_view bytes, std::size_t pos) {
  if (pos > bytes.size() || bytes.size() - pos < 4) out_of_range_read(pos, 4, bytes.size());
  return detail::load_u32(bytes.data() + pos);
}

std::uint64_t read_u64(std::string_view bytes, std::size_t pos) {
  if (pos > bytes.size() || bytes.size() - pos < 8) out_of_range_read(pos, 8, bytes.size());
  return detail::load_u64(bytes.data() + pos);
}

// Size, magic and version are tested in that order before any other field is interpreted, so each
// test may rely on the ones before it. Section offsets and counts are handed back as stored,
// without comparing them to the size of the bytes.
std::expected<DictHeader, std::string> DictHeader::decode(std::string_view bytes) {
  if (bytes.size() < kDictHeaderSize) {
    return std::unexpected(std::string("dictionary file too small for header"));
  }
  if (bytes.substr(0, kDictMagic.size()) != kDictMagic) {
    return std::unexpected(std::string("invalid dictionary magic header"));
  }
  const std::uint32_t version = read_u32(bytes, kVersionPos);
  if (version != kDictVersion) {
    return std::unexpected("unsupported dictionary version: " + std::to_string(version));
  }
  DictHeader h;
  h.pos_size = read_u32(bytes, kPosSizePos);
  const char* p = bytes.data() + kSpecialPosPos;
  // The order of this list is the file order of the ids and must match the list in encode.
  std::uint16_t* ids[] = {&h.pos.pos_bos_eos,     &h.pos.pos_noun_sahen,   &h.pos.pos_noun_general,
                          &h.pos.pos_noun_proper, &h.pos.pos_noun_number,  &h.pos.pos_punct_open,
                          &h.pos.pos_punct_close, &h.pos.pos_punct_period, &h.pos.pos_punct_comma};
  // load_u16 checks nothing, so it depends on the header size test above. The ninth id ends at 16
  // + 18 = 34.
  for (std::size_t i = 0; i < 9; ++i) *ids[i] = detail::load_u16(p + 2 * i);
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    // A section record is 16 bytes, offset first and count second: section 2 has its offset at 40
    // + 32 = 72 and its count at 80.
    h.sections[i].offset = read_u64(bytes, kSectionsPos + 16 * i);
    h.sections[i].count = read_u64(bytes, kSectionsPos + 16 * i + 8);
  }
  return h;
}

std::array<std::uint8_t, kDictHeaderSize> DictHeader::encode() const {
  // Zeroing the array first gives the bytes that no field covers a fixed value, so equal headers
  // encode to equal bytes.
  std::array<std::uint8_t, kDictHeaderSize> out{};
  std::memcpy(out.data(), kDictMagic.data(), kDictMagic.size());
  char* base = reinterpret_cast<char*>(out.data());
  detail::store_u32(base + kVersionPos, kDictVersion);
  detail::store_u32(base + kPosSizePos, pos_size);
  const std::uint16_t ids[] = {pos.pos_bos_eos,     pos.pos_noun_sahen,   pos.pos_noun_general,
                               pos.pos_noun_proper, pos.pos_noun_number,  pos.pos_punct_open,
                               pos.pos_punct_close, pos.pos_punct_period, pos.pos_punct_comma};
  for (std::size_t i = 0; i < 9; ++i) detail::store_u16(base + kSpecialPosPos + 2 * i, ids[i]);
  for (std::size_t i = 0; i < kSectionCount; ++i) {
    detail::store_u64(base + kSectionsPos + 16 * i, sections[i].offset);
    detail::store_u64(base + kSectionsPos + 16 * i + 8, sections[i].count);
  }
  return out;
}

}  // namespace kiroe::dict

// Zip archives of small text files, stored without compression: the per-K archives of run
// files that mode finders take. A stored archive needs no compression library and any unzip
// reads it.
#include <array>
#include <cstdint>

#include "sweep/summary.h"

namespace {

// The table of the reflected CRC-32 (polynomial 0xEDB88320), one entry per byte value.
std::array<uint32_t, 256> CrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// 1 January 1980, 00:00, in the format's date and time fields: every archive of the same
// files is then the same bytes.
constexpr uint32_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr uint32_t kDosTime = 0;
constexpr uint32_t kVersion = 20;  // 2.0: what stored files need
constexpr uint64_t kLimit = 0xFFFFFFFFu;

}  // namespace

uint32_t Crc32(const std::string& bytes) {
  static const std::array<uint32_t, 256> table = CrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool StoredZip(const std::vector<std::pair<std::string, std::string>>& files, std::string& zip) {
  zip.clear();
  std::string central;
  if (files.size() > 0xFFFF) return false;
  for (const auto& [name, data] : files) {
    if (name.size() > 0xFFFF || data.size() > kLimit || zip.size() > kLimit) return false;
    const uint32_t crc = Crc32(data), size = static_cast<uint32_t>(data.size());
    const uint32_t offset = static_cast<uint32_t>(zip.size());
    // Local header: signature, version needed, flags, method 0 (stored), time, date, CRC,
    // compressed and uncompressed size, name length, extra length; the name; the data.
    Put32(zip, 0x04034b50u);
    Put16(zip, kVersion);
    Put16(zip, 0);
    Put16(zip, 0);
    Put16(zip, kDosTime);
    Put16(zip, kDosDate);
    Put32(zip, crc);
    Put32(zip, size);
    Put32(zip, size);
    Put16(zip, static_cast<uint32_t>(name.size()));
    Put16(zip, 0);
    zip += name;
    zip += data;
    // Its entry in the central directory: as above with the version made by first, then the
    // comment length, disk number, attributes and the offset of the local header.
    Put32(central, 0x02014b50u);
    Put16(central, kVersion);
    Put16(central, kVersion);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, kDosTime);
    Put16(central, kDosDate);
    Put32(central, crc);
    Put32(central, size);
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(name.size()));
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central += name;
  }
  if (zip.size() + central.size() > kLimit) {
    zip.clear();
    return false;
  }
  const uint32_t directory = static_cast<uint32_t>(zip.size());
  zip += central;
  // End of the central directory: this disk, the disk of the directory, its entries on this
  // disk and in all, its size and offset, no comment.
  Put32(zip, 0x06054b50u);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, static_cast<uint32_t>(files.size()));
  Put16(zip, static_cast<uint32_t>(files.size()));
  Put32(zip, static_cast<uint32_t>(central.size()));
  Put32(zip, directory);
  Put16(zip, 0);
  return true;
}

// The skin package: a zip archive (members stored or deflated) read from
// memory. Names are looked up with "\" and "/" alike and without regard to
// case. A damaged archive or member gives an error, never a crash: every
// offset and size is checked against the archive, sizes beyond what a skin
// needs are refused, and each member's CRC-32 is checked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uiframework/resources.h"

namespace DuiLib {

// Largest member the reader unpacks.
constexpr uint32_t kMaxZipMember = 64u << 20;

class CZipArchive : public IResourceSource {
 public:
  // Reads the archive's directory; null with `error` when it is not a usable zip.
  static std::unique_ptr<CZipArchive> Open(std::vector<uint8_t> bytes, std::string& error);

  bool Read(const std::string& name, std::vector<uint8_t>& data, std::string& error) override;
  std::vector<std::string> Names() const;

 private:
  struct Member {
    std::string name;
    uint16_t method = 0;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint32_t packedSize = 0;
    uint32_t size = 0;
    uint32_t localOffset = 0;
  };

  CZipArchive() = default;
  bool ReadDirectory(std::string& error);

  std::vector<uint8_t> bytes_;
  std::map<std::string, Member> members_;
};

}  // namespace DuiLib

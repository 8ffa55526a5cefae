// Where a window's layouts and images come from: a folder, a set of files in
// memory (tests) or the skin package (a zip archive). Names are compared with
// "\" and "/" alike and without regard to case, as file names are on Windows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace DuiLib {

class IResourceSource {
 public:
  virtual ~IResourceSource() = default;
  // Fills `data` with the named file; false with a message when it cannot.
  virtual bool Read(const std::string& name, std::vector<uint8_t>& data, std::string& error) = 0;
};

class CMemoryResourceSource : public IResourceSource {
 public:
  void Add(const std::string& name, const std::string& content);
  bool Read(const std::string& name, std::vector<uint8_t>& data, std::string& error) override;

 private:
  std::map<std::string, std::vector<uint8_t>> files_;
};

class CFolderResourceSource : public IResourceSource {
 public:
  explicit CFolderResourceSource(std::string folder) : folder_(std::move(folder)) {}
  bool Read(const std::string& name, std::vector<uint8_t>& data, std::string& error) override;

 private:
  std::string folder_;
};

// The key under which a name is looked up: normalised and lower case.
std::string ResourceKey(const std::string& name);

}  // namespace DuiLib

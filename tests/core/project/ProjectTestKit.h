// Shared helpers of the project tests: a temporary folder, file helpers and a stand-in flow codec.
#pragma once

#include "core/common/Error.h"
#include "core/project/FlowFileCodec.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace quorb::testing {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with everything in it afterwards.
class TempFolder {
public:
  TempFolder() {
    std::random_device device;
    path_ = fs::temp_directory_path() /
            ("quorb-project-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The full path of a name under the folder.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

private:
  fs::path path_;
};

// Writes the file, making its folders first.
inline void WriteFile(const std::string& path, std::string_view content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stand-in for the flow-file codec, reading a line format of its own: "name: <name>" and
// "ref: <node id> <parameter> <value>" lines; a text holding "broken" fails like a flow reader does.
class FakeFlowCodec final : public IFlowFileCodec {
public:
  FlowFileOutline ReadOutline(std::string_view text) const override {
    if (text.find("broken") != std::string_view::npos) throw Error("Flow format error: malformed YAML: fake");
    FlowFileOutline outline;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("name: ")) outline.Name = line.substr(6);
      if (line.starts_with("ref: ")) {
        std::istringstream parts(line.substr(5));
        FlowReferenceValue value;
        parts >> value.NodeId >> value.ParameterName;
        std::getline(parts >> std::ws, value.Value);
        outline.FlowReferences.push_back(value);
      }
    }
    return outline;
  }

  std::string WriteNewFlow(const NewFlowFile& flow) const override {
    return "name: " + flow.Name + "\nid: " + flow.Id + "\ncontract: " + (flow.WithContract ? "yes" : "no") + "\n";
  }
};

}  // namespace quorb::testing

// New projects: refusals first, then folders, then each file as a new file that never replaces another.
#include "core/project/ProjectScaffold.h"

#include "core/abstractions/Ulid.h"
#include "core/common/UnicodeText.h"
#include "core/concurrency/Cancellation.h"
#include "core/project/ProjectFiles.h"
#include "core/project/ProjectFormatException.h"

#include <algorithm>
#include <array>
#include <utility>

namespace quorb {
namespace {

// Stored in upper case, though the comparison folds both sides. The check does not ask which
// platform it runs on, so these names are refused everywhere.
constexpr std::array<std::string_view, 22> kReservedDeviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

// CreateProjectAsync lists these entries by index when it looks for taken names. A folder added
// here must be added there too, or a link of that name would go unnoticed.
constexpr std::array<std::string_view, 5> kProjectFolders = {"flows", "deployments", "scripts", "inputs", ".quorb"};

// Folds only a to z; other bytes, including those of multi-byte UTF-8 characters, must match
// exactly, whatever the locale. The size test comes first because std::equal reads as many
// characters from b as a has.
bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
           return upper(x) == upper(y);
         });
}

bool IsReservedDeviceName(std::string_view name) {
  // Without a dot, find gives npos and the whole name is the stem. "con.tar.gz" has the stem "con"
  // and is refused, "console" passes, and ".gitignore" has an empty stem that matches nothing.
  const std::string_view stem = name.substr(0, name.find('.'));
  return std::any_of(kReservedDeviceNames.begin(), kReservedDeviceNames.end(),
                     [&](std::string_view reserved) { return EqualsAsciiIgnoreCase(stem, reserved); });
}

bool HoldsAnything(PathSequence sequence) { return sequence.begin() != sequence.end(); }

}  // namespace

ProjectScaffold::ProjectScaffold(std::shared_ptr<const ProjectManifestSerializer> manifestSerializer,
                                 std::shared_ptr<const IFlowFileCodec> flowCodec,
                                 std::shared_ptr<const IFileSystem> fileSystem)
    : manifestSerializer_(std::move(manifestSerializer)), flowCodec_(std::move(flowCodec)), fs_(std::move(fileSystem)) {}

// Callers must go on with the returned text and not with their argument, since the checks were
// made on the trimmed form. The order of the checks decides which message a name with several
// problems gets.
std::string ProjectScaffold::ValidateName(std::string_view name, std::string_view what) {
  const std::string t(Trim(name));
  const std::string word(what);
  if (t.empty()) throw ProjectFormatException(word + " name must be non-empty.");
  if (t == "." || t == "..") throw ProjectFormatException(word + " name '" + t + "' is not allowed.");
  // The colon is refused along with the slashes because on Windows it introduces a drive or an
  // alternate data stream, so the text would not be one plain file name.
  if (t.find_first_of("/\\:") != std::string::npos) {
    throw ProjectFormatException(word + " name '" + t + "' must not contain a path separator.");
  }
  if (t.find('\0') != std::string::npos) {
    // An error's text ends at its first NUL, so the name is shown with U+FFFD in its place.
    std::string shown;
    for (const char c : t) {
      if (c == '\0') AppendUtf8(shown, kReplacementCharacter);
      else shown += c;
    }
    throw ProjectFormatException(word + " name '" + shown + "' contains an invalid filename character.");
  }
  if (IsReservedDeviceName(t)) throw ProjectFormatException(word + " name '" + t + "' is a reserved Windows name.");
  return t;
}

ScaffoldResult ProjectScaffold::CreateProjectAsync(const std::string& root, std::string_view name,
                                                   std::stop_token cancellation) const {
  if (IsBlank(root)) throw ProjectFormatException("project root must be non-empty.");
  const std::string projectName = ValidateName(name, "project");
  const std::string manifestPath = ProjectFiles::Combine(root, ProjectManifestSerializer::kFileName);
  // Tested ahead of the emptiness check, so that a folder holding a project gets this more exact
  // message and not "must be empty".
  if (fs_->FileExists(manifestPath)) {
    throw ProjectFormatException("a project already exists at '" + root + "' (project.quorbproj).");
  }
  // An existing but empty folder is accepted; a missing one skips these checks and is created
  // below.
  if (fs_->DirectoryExists(root)) {
    // The listings show only real files and folders; a name the scaffold is about to use that is taken by
    // anything else (a link to a folder elsewhere, say) makes the folder just as non-empty.
    bool taken = HoldsAnything(fs_->EnumerateFiles(root, "*")) || HoldsAnything(fs_->EnumerateDirectories(root));
    // These are the names created directly under the root: three files and the five folders. The
    // flow file needs no entry, as it lies inside flows.
    for (std::string_view entry : {std::string_view("project.quorbproj"), std::string_view("README.md"),
                                   std::string_view(".gitignore"), kProjectFolders[0], kProjectFolders[1],
                                   kProjectFolders[2], kProjectFolders[3], kProjectFolders[4]}) {
      const std::string path = ProjectFiles::Combine(root, entry);
      taken = taken || fs_->FileExists(path) || fs_->DirectoryExists(path);
    }
    if (taken) throw ProjectFormatException("project directory must be empty: '" + root + "'.");
  }

  // The root may already exist here, and CreateFlowAsync asks for flows again after this loop has
  // made it, so both rely on CreateDirectory accepting an existing folder.
  fs_->CreateDirectory(root);
  for (std::string_view folder : kProjectFolders) fs_->CreateDirectory(ProjectFiles::Combine(root, folder));

  const std::string id = Ulid::NewPrefixedId(Ulid::kProjectPrefix);
  // The clock is read once, so createdAt and modifiedAt of a new project are equal.
  const DateTimeOffset now = DateTimeOffset::UtcNow();
  const ProjectManifest manifest{
      .Id = id, .Name = projectName, .Description = "", .CreatedAt = now, .ModifiedAt = now, .Defaults = std::nullopt};
  // The manifest is the first file written. If a later step fails it stays on disk, and another
  // call for the same root is then refused because a project already exists.
  WriteNewText(manifestPath, manifestSerializer_->Serialize(manifest), cancellation);
  WriteNewText(ProjectFiles::Combine(root, "README.md"), "# " + projectName + "\n", cancellation);
  WriteNewText(ProjectFiles::Combine(root, ".gitignore"), ".quorb/\n", cancellation);
  // The stub takes the same path as a flow the user adds, including the name check and the file
  // ending. Its flow id and creation time are its own, not those of the project.
  std::string stubPath = CreateFlowAsync(root, "main", cancellation, true);
  return ScaffoldResult{
      .ProjectRoot = root, .ManifestPath = manifestPath, .StubFlowPath = std::move(stubPath), .ProjectId = id};
}

std::string ProjectScaffold::CreateFlowAsync(const std::string& projectRoot, std::string_view name,
                                             std::stop_token cancellation, bool withContract) const {
  // Checked before the folder is made, so a refused name leaves nothing on disk. The trimmed name
  // serves both as file name and as the flow's name: " main " gives main.quorbflow with the name
  // "main".
  const std::string flowName = ValidateName(name, "flow");
  const std::string folder = ProjectFiles::Combine(projectRoot, "flows");
  fs_->CreateDirectory(folder);
  const std::string path = ProjectFiles::Combine(folder, flowName + ".quorbflow");
  // The whole text is built before the file is opened, so an error from the codec leaves no
  // partial flow file, though the flows folder may already have been made.
  const std::string text = flowCodec_->WriteNewFlow(NewFlowFile{.Id = Ulid::NewPrefixedId(Ulid::kFlowPrefix),
                                                                .Name = flowName,
                                                                .CreatedAt = DateTimeOffset::UtcNow(),
                                                                .WithContract = withContract});
  WriteNewText(path, text, cancellation);
  return path;
}

// The scaffold's files all go through here, which is what makes the rule against replacing a file
// hold for each of them. A flow whose name is taken therefore fails at this call and not at an
// earlier check.
void ProjectScaffold::WriteNewText(const std::string& path, std::string_view text, std::stop_token cancellation) const {
  fs_->WriteNewFileAsync(path, AsBytes(text), std::move(cancellation));
}

}  // namespace quorb

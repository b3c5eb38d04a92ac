// Secrets through the real quorb executable and a server on 127.0.0.1: every way a secret used to leak into
// live output, outputs or failure texts now shows "***".
#include "infrastructure/process/SystemProcessRunner.h"
#include "tests/infrastructure/http/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace quorb {
namespace {

namespace fs = std::filesystem;

// A key of several lines, read from a file with its final line break.
const std::string kPem =
    "-----BEGIN TEST KEY-----\n"
    "MIIBVgIBADANBgkqhkiG9w0BAQEFAASCAUAwggE8\n"
    "AgEAAkEAq7BFUpkGp3+LQmlQYx2eqzDV+xWDUO3b\n"
    "-----END TEST KEY-----\n";
// A token read from a file with its line break.
const std::string kToken = "tok-7f3a9c1e55\n";
// An API key; header values hold no line breaks.
const std::string kApiKey = "Sekret-0123456789ABCDEF";

// Every text that would show a secret or a part of one.
const std::vector<std::string> kLeaks = {
    "MIIBVgIBADANBgkqhkiG9w0BAQEFAASCAUAwggE8", "AgEAAkEAq7BFUpkGp3+LQmlQYx2eqzDV+xWDUO3b", "tok-7f3a9c1e55",
    "Sekret", "6789ABCDEF"};

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class RunnerSecretsTest : public ::testing::Test {
protected:
  RunnerSecretsTest()
      : server_([](const testing::ReceivedRequest& request) {
          testing::ServerReply reply;
          const std::string key = request.Header("X-Key");
          if (request.Target == "/echo") {
            // The key with every character escaped: the same string to any JSON reader.
            std::string escaped;
            for (const char c : key) {
              char unit[7];
              std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned char>(c));
              escaped += unit;
            }
            reply.Body = "{\"echo\": \"" + escaped + "\"}";
          } else {
            // The key just before the last 2,000 characters, so that cutting the tail cuts into it.
            reply.Status = 500;
            reply.Body = key + std::string(1990, 'x');
          }
          return reply;
        }) {
    std::string pattern = (fs::temp_directory_path() / "quorb-secrets-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~RunnerSecretsTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Writes `nodes` and `connections` (JSON array texts) as a flow file and runs it with the secrets set.
  Outcome Run(const std::string& nodes, const std::string& connections) {
    const fs::path flow = dir_ / "secrets.quorbflow";
    std::ofstream(flow) << R"({"schemaVersion": "0.1", "id": "f_secrets", "nodes": )" << nodes
                        << R"(, "connections": )" << connections << "}\n";
    ProcessRequest request;
    request.FileName = QUORB_BINARY_DIR "/bin/quorb";
    request.Arguments = {"run", flow.string(), "--output-format", "json"};
    request.EnvironmentOverlay = {{"QUORB_CREDENTIAL_PEM", kPem},
                                  {"QUORB_CREDENTIAL_TOK", kToken},
                                  {"QUORB_CREDENTIAL_API", kApiKey}};
    request.StandardInput = "";
    request.TimeoutMilliseconds = 30000;
    const ProcessResult result = SystemProcessRunner().RunAsync(request, {});
    EXPECT_FALSE(result.TimedOut);
    return Outcome{result.ExitCode, result.StdOut, result.StdErr};
  }

  std::string ApiQuery(const std::string& id, const std::string& path) const {
    return R"({"id": ")" + id + R"(", "typeId": "api.query", "parameters": {"url": ")" + server_.Url(path) +
           R"(", "query": "q", "bodyTemplate": "{\"q\": \"{query}\"}", "authHeaderName": "X-Key", )"
           R"("credentialRef": "api"}})";
  }

  static void ExpectNoLeak(const Outcome& outcome, const std::string& name) {
    for (const std::string& leak : kLeaks) {
      EXPECT_EQ(outcome.out.find(leak), std::string::npos) << name << " shows '" << leak << "' in " << outcome.out;
      EXPECT_EQ(outcome.err.find(leak), std::string::npos) << name << " shows '" << leak << "' in " << outcome.err;
    }
  }

  testing::TestHttpServer server_;
  fs::path dir_;
};

TEST_F(RunnerSecretsTest, LiveOutputAndOutputsShowStars) {
  const Outcome outcome = Run(
      "[" R"({"id": "input", "typeId": "flow.input", "parameters": {"artifacts": "unused?:Text"}},)"
      R"({"id": "pem", "typeId": "shell.run", "parameters": {"command": "sh",)"
      R"( "args": "-c\nprintf '%s\\n' \"$KEY\"", "secretEnv": "KEY=pem"}},)"
      R"({"id": "tok", "typeId": "shell.run", "parameters": {"command": "sh",)"
      R"( "args": "-c\necho \"token: $TOK\"", "secretEnv": "TOK=tok"}},)" +
          ApiQuery("api", "/echo") + "," +
          R"({"id": "result", "typeId": "flow.result", "parameters": {"fields": "pem:Text\ntok:Text\nreply:Text\njson:Json"}}])",
      R"([{"id": "c1", "fromNode": "pem", "fromPort": "stdout", "toNode": "result", "toPort": "pem"},)"
      R"({"id": "c2", "fromNode": "tok", "fromPort": "stdout", "toNode": "result", "toPort": "tok"},)"
      R"({"id": "c3", "fromNode": "api", "fromPort": "result", "toNode": "result", "toPort": "reply"},)"
      R"({"id": "c4", "fromNode": "api", "fromPort": "json", "toNode": "result", "toPort": "json"}])");
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  ExpectNoLeak(outcome, "a successful run");
  // Live output, line by line.
  for (const char* line : {"[pem] ***\n", "[tok] token: ***\n"}) {
    EXPECT_NE(outcome.err.find(line), std::string::npos) << line << " not in " << outcome.err;
  }
  // The outputs: the whole key, the token, and the reply whose JSON escapes decode to the key.
  EXPECT_EQ(outcome.out,
            R"({"pem":"***","tok":"token: ***","reply":"{\u0022echo\u0022: \u0022***\u0022}",)"
            R"("json":"{\u0022echo\u0022: \u0022***\u0022}"})"
            "\n");
}

TEST_F(RunnerSecretsTest, FailureTextsShowStars) {
  const struct {
    const char* name;
    std::string node;
  } cases[] = {
      {"a status failure whose body tail cuts into the key", ApiQuery("api", "/fail")},
      {"a process failure quoting a multi-line key", R"({"id": "pem", "typeId": "shell.run", "parameters": {)"
                                                     R"("command": "sh", "args": "-c\nprintf '%s\\n' \"$KEY\" >&2; exit 3",)"
                                                     R"( "secretEnv": "KEY=pem"}})"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run("[" + c.node + "]", "[]");
    EXPECT_EQ(outcome.exitCode, 1) << c.name;
    EXPECT_NE(outcome.out.find("***"), std::string::npos) << c.name << ": " << outcome.out;
    ExpectNoLeak(outcome, c.name);
  }
}

}  // namespace
}  // namespace quorb

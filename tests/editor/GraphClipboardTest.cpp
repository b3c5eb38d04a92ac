// The graph clipboard: the document's text, the editor's copy and paste, and the texts a paste refuses.
#include "editor/GraphClipboard.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorb::editor {
namespace {

using testsupport::EditorFixture;

// A document of `nodes` input nodes n0, n1, … and `connections` connection entries (all refused by the graph
// once pasted, which does not matter to the checks that come first).
std::string Document(std::size_t nodes, std::size_t connections, const std::string& format = "quorb/graph-selection",
                     const std::string& version = "1") {
  // The format is put in quotes but the version goes in bare, so a caller can pass 2 or 1.0 and
  // have it arrive as a JSON number.
  std::string text = "{\"format\":\"" + format + "\",\"version\":" + version + ",\"nodes\":[";
  for (std::size_t i = 0; i < nodes; ++i) {
    if (i > 0) text += ",";
    text += "{\"id\":\"n" + std::to_string(i) + "\",\"typeId\":\"input.value\",\"x\":0,\"y\":0,\"parameters\":{}}";
  }
  text += "],\"connections\":[";
  for (std::size_t i = 0; i < connections; ++i) {
    if (i > 0) text += ",";
    text += "{\"fromNode\":\"n0\",\"fromPort\":\"value\",\"toNode\":\"n0\",\"toPort\":\"value\",\"capacityOverride\":null}";
  }
  return text + "]}";
}

// Three nodes in a line, src to cat to far, with an editor open over them. The tests copy a
// selection into JSON text, paste texts back, and compare the graph, the view models, the
// selection, the undo state and the number of Changed events. The two connections differ on
// purpose: c1 has a capacity override of 4 and c2 has none.
class Clipboard : public EditorFixture {
protected:
  void SetUp() override {
    graph->AddNode("input.value", "src", 100, 200).SetParameter("value", "hi");
    graph->AddNode("text.concat", "cat", 300, 200);
    graph->AddNode("output.preview", "far", 500, 200);
    std::optional<ConnectionModel> made;
    std::optional<std::string> error;
    // The last two arguments are the capacity override and the connection's id. Fixed ids let a
    // test tell the original from a pasted copy.
    ASSERT_TRUE(graph->TryConnect("src", "value", "cat", "a", made, error, 4, std::string("c1")));
    ASSERT_TRUE(graph->TryConnect("cat", "result", "far", "value", made, error, std::nullopt, std::string("c2")));
    // The graph has to be complete by now because Open hydrates the editor from it. The
    // subscription comes afterwards since it needs the editor that Open creates.
    Open();
    changeWatch = editor->Changed().Subscribe([this](const Unit&) { ++changes; });
  }
  // Replaces the selection, in the order given. The ids must be known to the editor, because what
  // Find returns is appended without a check.
  void Select(const std::vector<QString>& ids) {
    editor->SelectedNodes().Clear();
    for (const QString& id : ids) editor->SelectedNodes().Append(editor->Find(id));
  }

  Disposable changeWatch;
  // Changed events since SetUp. A paste that succeeds is expected to add one, a refused paste
  // none.
  int changes = 0;
};

TEST_F(Clipboard, CopyWritesTheSelectedNodesAndTheConnectionsAmongThem) {
  // With nothing selected there is no text at all, not a document with an empty node list.
  EXPECT_EQ(editor->CopySelection(), std::nullopt);

  Select({"far"});
  // The exact text pins the property order and the number format, 500 and not 500.0. The
  // connection c2 is missing because its other end, cat, is not selected.
  EXPECT_EQ(editor->CopySelection(),
            QString("{\"format\":\"quorb/graph-selection\",\"version\":1,\"nodes\":[{\"id\":\"far\",\"typeId\":"
                    "\"output.preview\",\"x\":500,\"y\":200,\"parameters\":{}}],\"connections\":[]}"));

  // Graph order, not selection order; the connection to the unselected node stays behind.
  Select({"cat", "src"});
  const std::optional<QString> text = editor->CopySelection();
  ASSERT_TRUE(text);
  const std::optional<ClipboardPayload> payload = GraphClipboard::Read(text->toStdString());
  ASSERT_TRUE(payload);
  ASSERT_EQ(payload->Nodes.size(), 2u);
  EXPECT_EQ(payload->Nodes[0].Id, "src");
  // Compared with the node's whole parameter map, so any value lost in writing or reading shows,
  // not just the one set in SetUp.
  EXPECT_EQ(payload->Nodes[0].Parameters, graph->FindNode("src")->Parameters());
  EXPECT_EQ(payload->Nodes[1].Id, "cat");
  // Only c1 has both ends in the selection. Its override of 4 has to travel with it.
  EXPECT_EQ(payload->Connections,
            (std::vector<ClipboardConnection>{{"src", "value", "cat", "a", std::optional<std::int32_t>(4)}}));

  // A connection on the default capacity is written with null and pasted without an override.
  Select({"cat", "far"});
  const QString both = *editor->CopySelection();
  EXPECT_TRUE(both.contains(R"("toPort":"value","capacityOverride":null})")) << both.toStdString();
  ASSERT_TRUE(editor->PasteSelection(both));
  const auto& pasted = editor->Connections()[editor->Connections().Count() - 1];
  EXPECT_EQ(graph->FindConnection(pasted->Id().toStdString())->Capacity, std::nullopt);
}

TEST_F(Clipboard, PastesAreOffsetFurtherEachTimeAndSelectOnlyTheirOwnNodes) {
  Select({"src", "cat"});
  const QString text = *editor->CopySelection();
  const std::size_t before = graph->Nodes().size();

  // The same text is pasted twice and each paste moves 32 further: src at (100, 200) lands at
  // (132, 232), then at (164, 264).
  for (const double offset : {32.0, 64.0}) {
    ASSERT_TRUE(editor->PasteSelection(text));
    ASSERT_EQ(editor->SelectedNodes().Count(), 2u);
    // The selection was src and cat before the paste and holds two nodes after it, so the count
    // alone could not show that it moved to the copies; the id check below does.
    const auto& pastedSrc = editor->SelectedNodes()[0];
    const auto& pastedCat = editor->SelectedNodes()[1];
    const NodeModel& src = *graph->FindNode(pastedSrc->Id().toStdString());
    const NodeModel& cat = *graph->FindNode(pastedCat->Id().toStdString());
    EXPECT_NE(src.Id(), "src");
    EXPECT_EQ(src.X, 100 + offset);
    EXPECT_EQ(src.Y, 200 + offset);
    EXPECT_EQ(cat.X, 300 + offset);
    EXPECT_EQ(*src.FindParameter("value"), "hi");
    // The view model and the graph node must agree on the shifted position.
    EXPECT_EQ(pastedSrc->Location(), QPointF(src.X, src.Y));
    // The copied connection joins the copies, with a new id and its capacity.
    const auto& last = editor->Connections()[editor->Connections().Count() - 1];
    const ConnectionModel& joined = *graph->FindConnection(last->Id().toStdString());
    EXPECT_EQ(joined.FromNode, src.Id());
    EXPECT_EQ(joined.ToNode, cat.Id());
    EXPECT_EQ(joined.Capacity, std::optional<std::int32_t>(4));
    EXPECT_NE(joined.Id, "c1");
    EXPECT_TRUE(pastedCat->Input()[0]->IsConnected());
  }
  // Two pastes of two nodes each.
  EXPECT_EQ(graph->Nodes().size(), before + 4);
  // One event per paste, although each paste adds two nodes and a connection.
  EXPECT_EQ(changes, 2);

  // One step each.
  editor->UndoCommand().Execute();
  EXPECT_EQ(graph->Nodes().size(), before + 2);
  editor->UndoCommand().Execute();
  EXPECT_EQ(graph->Nodes().size(), before);
  // Two undos empty the stack, so copying and selecting recorded no step of their own.
  EXPECT_FALSE(editor->CanUndo());
}

TEST_F(Clipboard, ReadsPropertyNamesInAnyCaseAndNumbersWrittenAsText) {
  // Besides the mixed case, this has an unknown property that must be skipped, and the version, x
  // and the capacity are written as strings.
  const QString text = R"({"FORMAT":"quorb/graph-selection","Version":"1","extra":[1,{"deep":true}],
    "Nodes":[{"ID":"a","TypeId":"input.value","X":"120","y":-8.5,"Parameters":{"value":"v","label":null}},
             {"id":"b","typeid":"output.preview","x":0,"y":0,"parameters":{}}],
    "connections":[{"FromNode":"a","FROMPORT":"value","toNode":"b","toport":"value","capacityOverride":"7"}]})";
  ASSERT_TRUE(editor->PasteSelection(text));
  const NodeModel& a = *graph->FindNode(editor->SelectedNodes()[0]->Id().toStdString());
  // The position in the text plus the 32 of a first paste; y is then 23.5.
  EXPECT_EQ(a.X, 120 + 32);
  EXPECT_EQ(a.Y, -8.5 + 32);
  EXPECT_EQ(*a.FindParameter("value"), "v");
  // A JSON null leaves the parameter without a value, which is not the same as empty text.
  EXPECT_EQ(*a.FindParameter("label"), std::nullopt);
  // SetUp made two connections, so the pasted one is at index 2.
  const ConnectionModel& joined = *graph->FindConnection(editor->Connections()[2]->Id().toStdString());
  EXPECT_EQ(joined.Capacity, std::optional<std::int32_t>(7));
}

TEST_F(Clipboard, RefusedTextsChangeNothing) {
  const std::string good = Document(2, 0);
  std::string padded = good;
  // Blanks after a complete document leave the JSON valid, so the length, one over the limit, is
  // the only thing wrong with it.
  padded.resize(GraphClipboard::kMaxTextLength + 1, ' ');
  std::string duplicate = good;
  // The four characters replaced include the quotes. Both nodes are then called n0.
  duplicate.replace(duplicate.find("\"n1\""), 4, "\"n0\"");
  const struct {
    const char* name;
    QString text;
  } table[] = {
      {"null", QString()},
      {"empty", ""},
      {"white space", " \n\t "},
      {"not JSON", "{\"format\":"},
      {"JSON null", "null"},
      {"an array", "[]"},
      {"version 2", QString::fromStdString(Document(1, 0, "quorb/graph-selection", "2"))},
      {"version 1.0", QString::fromStdString(Document(1, 0, "quorb/graph-selection", "1.0"))},
      {"format in another case", QString::fromStdString(Document(1, 0, "Quorb/Graph-Selection"))},
      {"no nodes", QString::fromStdString(Document(0, 0))},
      {"501 nodes", QString::fromStdString(Document(501, 0))},
      {"2001 connections", QString::fromStdString(Document(1, 2001))},
      {"duplicate node id", QString::fromStdString(duplicate)},
      {"null node", R"({"format":"quorb/graph-selection","version":1,"nodes":[null],"connections":[]})"},
      {"null connection",
       R"({"format":"quorb/graph-selection","version":1,"nodes":[{"id":"a","typeId":"input.value","parameters":{}}],"connections":[null]})"},
      {"nodes missing", R"({"format":"quorb/graph-selection","version":1,"connections":[]})"},
      {"connections null", R"({"format":"quorb/graph-selection","version":1,"nodes":[{"id":"a"}],"connections":null})"},
      {"x of the wrong type", R"({"format":"quorb/graph-selection","version":1,"nodes":[{"id":"a","typeId":"input.value","x":true,"parameters":{}}],"connections":[]})"},
      {"a number parameter", R"({"format":"quorb/graph-selection","version":1,"nodes":[{"id":"a","typeId":"input.value","parameters":{"value":5}}],"connections":[]})"},
      {"2,000,001 UTF-16 units", QString::fromStdString(padded)},
  };
  const std::size_t nodes = graph->Nodes().size();
  for (const auto& row : table) {
    // The graph and the view models are counted separately, since a paste stopped halfway could
    // leave one of them ahead of the other.
    EXPECT_FALSE(editor->PasteSelection(row.text)) << row.name;
    EXPECT_EQ(graph->Nodes().size(), nodes) << row.name;
    EXPECT_EQ(editor->Nodes().Count(), nodes) << row.name;
    EXPECT_TRUE(editor->SelectedNodes().Empty()) << row.name;
    EXPECT_FALSE(editor->CanUndo()) << row.name;
    EXPECT_EQ(changes, 0) << row.name;
  }
  // None of those moved the paste counter: the next paste is the first.
  padded.resize(GraphClipboard::kMaxTextLength, ' ');
  // The same document, one blank shorter, is accepted, so a text of exactly kMaxTextLength is
  // still within the limit.
  ASSERT_TRUE(editor->PasteSelection(QString::fromStdString(padded)));
  EXPECT_EQ(editor->SelectedNodes()[0]->Location(), QPointF(32, 32));
}

TEST_F(Clipboard, AFailureInsideTheDocumentRollsTheWholePasteBack) {
  // The last argument is whatever follows the position. By default that is an empty parameters
  // object; an empty string leaves the property out, which the first row of the table needs.
  const auto node = [](const std::string& id, const std::string& type, const std::string& rest = ",\"parameters\":{}") {
    return "{\"id\":\"" + id + "\",\"typeId\":\"" + type + "\",\"x\":0,\"y\":0" + rest + "}";
  };
  const auto document = [](const std::vector<std::string>& nodes, const std::string& connections = "") {
    std::string text = "{\"format\":\"quorb/graph-selection\",\"version\":1,\"nodes\":[";
    for (std::size_t i = 0; i < nodes.size(); ++i) text += (i ? "," : "") + nodes[i];
    return QString::fromStdString(text + "],\"connections\":[" + connections + "]}");
  };
  // Puts a flow input into the graph beforehand, so the one in the "second flow input" row is
  // refused.
  graph->LoadNode("in", "flow.input", {}, 0, 0);
  editor->HydrateVariables({});
  const struct {
    const char* name;
    QString text;
  } table[] = {
      {"no parameters", document({node("a", "input.value"), node("b", "input.value", "")})},
      {"blank type", document({node("a", "input.value"), node("b", " ")})},
      {"unknown type", document({node("a", "input.value"), node("b", "no.such.type")})},
      {"unknown parameter", document({node("a", "input.value", ",\"parameters\":{\"nope\":\"1\"}")})},
      {"second flow input", document({node("a", "input.value"), node("b", "flow.input")})},
      {"unknown connection end",
       document({node("a", "input.value"), node("b", "output.preview")},
                R"({"fromNode":"zz","fromPort":"value","toNode":"b","toPort":"value"})")},
      {"refused connection",
       document({node("a", "input.value"), node("b", "input.value")},
                R"({"fromNode":"a","fromPort":"value","toNode":"b","toPort":"value"})")},
  };
  // A snapshot compares content and not counts, so a leftover node, a changed value or a stray
  // connection would each show.
  const EditorSnapshot before = EditorSnapshot::Capture(*graph, editor->Variables());
  // Counted on its own because the snapshot is taken from the graph and says nothing about the
  // node view models.
  const std::size_t vms = editor->Nodes().Count();
  for (const auto& row : table) {
    EXPECT_FALSE(editor->PasteSelection(row.text)) << row.name;
    EXPECT_EQ(EditorSnapshot::Capture(*graph, editor->Variables()), before) << row.name;
    EXPECT_EQ(editor->Nodes().Count(), vms) << row.name;
    EXPECT_EQ(changes, 0) << row.name;
  }
  // Each of those passed the document's checks and so took an offset: the next paste is the eighth.
  ASSERT_TRUE(editor->PasteSelection(document({node("a", "input.value")})));
  // The seven rows above used up the offsets 32 to 224, so a node written at (0, 0) lands at (256,
  // 256).
  EXPECT_EQ(editor->SelectedNodes()[0]->Location(), QPointF(8 * 32, 8 * 32));
}

}  // namespace
}  // namespace quorb::editor

// Typed input: the console's line and token readers behind the game's m
// prompt, and the editor's size and brush prompts, in an order the input
// chooses, against a model of the typed line written here on its own.
// The input: a count n, n operation bytes, then the keys.
#include <cstdint>
#include <cstring>
#include <string>

#include "console.h"
#include "editor.h"
#include "fuzz_files.h"
#include "headless.h"

namespace {

constexpr int OPERATIONS_MAX = 16;
constexpr int OPERATION_KINDS = 5;

enum Operation { OP_READ_LINE, OP_READ_TOKEN, OP_SKIP_LINE, OP_SIZE_PROMPT, OP_BRUSH_PROMPT };

// The typed line as the rules describe it: Enter ends it, Backspace takes
// the last character back, Escape all of them, a key without a character
// (code 0 and its second code) and other control codes are ignored, and at
// most 254 characters are kept.
struct TypedModel {
  std::string keys;
  size_t nextKey = 0;
  std::string line;
  size_t position = 0;
  bool haveLine = false;

  bool NextKey(int &key) {
    if (nextKey >= keys.size()) return false;
    key = static_cast<uint8_t>(keys[nextKey++]);
    return true;
  }

  // False where the real reader finds no key left.
  bool TakeLine() {
    line.clear();
    position = 0;
    for (int key = 0;;) {
      if (!NextKey(key)) return false;
      if (key == KEY_ENTER) break;
      if (key == 0) {
        if (!NextKey(key)) return false;
      } else if (key == KEY_BACKSPACE) {
        if (!line.empty()) line.pop_back();
      } else if (key == KEY_ESCAPE) {
        line.clear();
      } else if (key >= 32 && line.size() < TYPED_LINE_MAX) {
        line += static_cast<char>(key);
      }
    }
    haveLine = true;
    return true;
  }

  static bool Separator(char ch) { return static_cast<uint8_t>(ch) <= 32; }

  bool ReadLine(std::string &out, int capacity) {
    if (!haveLine && !TakeLine()) return false;
    out = line.substr(position).substr(0, static_cast<size_t>(capacity - 1));
    position = line.size();
    return true;
  }

  bool ReadToken(std::string &out, int capacity) {
    for (;;) {
      if (!haveLine && !TakeLine()) return false;
      while (position < line.size() && Separator(line[position])) ++position;
      if (position < line.size()) break;
      haveLine = false;
    }
    size_t end = position;
    while (end < line.size() && !Separator(line[end])) ++end;
    out = line.substr(position, end - position).substr(0, static_cast<size_t>(capacity - 1));
    position = end;
    return true;
  }

  bool SkipLine() {
    if (!haveLine && !TakeLine()) return false;
    haveLine = false;
    return true;
  }
};

// A typed whole number of 32 bits; the low 8 bits kept.
bool TypedByte(const std::string &token, uint8_t &value) {
  int32_t whole = 0;
  if (!ReferenceInteger(token, whole)) return false;
  value = static_cast<uint8_t>(whole);
  return true;
}

uint8_t Clamp(uint8_t value, uint8_t highest) { return value == 0 ? 1 : value > highest ? highest : value; }

// One operation on the model; false when it runs out of keys.
bool ModelOperation(TypedModel &model, int kind, int capacity, std::string &text, EditorDocument &doc,
                    uint8_t &brush) {
  std::string token;
  uint8_t first = 0;
  uint8_t second = 0;
  switch (kind) {
  case OP_READ_LINE: return model.ReadLine(text, capacity);
  case OP_READ_TOKEN: return model.ReadToken(text, capacity);
  case OP_SKIP_LINE: return model.SkipLine();
  case OP_SIZE_PROMPT: {
    if (!model.ReadToken(token, TYPED_TOKEN_MAX + 1)) return false;
    bool readable = TypedByte(token, first);
    if (readable) {
      if (!model.ReadToken(token, TYPED_TOKEN_MAX + 1)) return false;
      readable = TypedByte(token, second);
    }
    if (!model.SkipLine()) return false;
    if (readable) {
      doc.levelWidth = Clamp(first, EDIT_COLS);
      doc.levelHeight = Clamp(second, EDIT_ROWS);
    }
    return true;
  }
  default: {
    if (!model.ReadToken(token, TYPED_TOKEN_MAX + 1)) return false;
    bool readable = TypedByte(token, first);
    if (!model.SkipLine()) return false;
    if (readable) brush = first > BRUSH_MAX ? BRUSH_MAX : first;
    return true;
  }
  }
}

// The same operation on the console and the editor; false when it found no key left.
bool RealOperation(int kind, int capacity, std::string &text) {
  char out[TYPED_LINE_MAX + 2];
  try {
    switch (kind) {
    case OP_READ_LINE: {
      int length = ReadLine(out, capacity);
      Check(length == static_cast<int>(std::strlen(out)) && length < capacity);
      text = out;
      break;
    }
    case OP_READ_TOKEN: {
      int length = ReadTypedToken(out, capacity);
      Check(length == static_cast<int>(std::strlen(out)) && length < capacity);
      text = out;
      break;
    }
    case OP_SKIP_LINE: SkipTypedLine(); break;
    case OP_SIZE_PROMPT: SizeCommand(); break;
    default: BrushCommand(); break;
    }
  } catch (const InputEnded &) {
    return false;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  size_t count = data[0] % (OPERATIONS_MAX + 1);
  if (size < 1 + count) return 0;
  const uint8_t *operations = data + 1;
  TypedModel model;
  model.keys.assign(reinterpret_cast<const char *>(data + 1 + count), size - 1 - count);

  HeadlessReset();
  HeadlessSetKeys(model.keys.data(), static_cast<int>(model.keys.size()));
  StartEditorState();
  EditorDocument expectedDoc = Editor().document;
  uint8_t expectedBrush = Editor().brush;
  for (size_t i = 0; i < count; ++i) {
    int kind = operations[i] % OPERATION_KINDS;
    int capacity = operations[i] / OPERATION_KINDS;
    if (capacity == 0) capacity = TYPED_LINE_MAX + 2; // room for the longest line
    std::string expected;
    std::string got;
    bool modelGoesOn = ModelOperation(model, kind, capacity, expected, expectedDoc, expectedBrush);
    bool realGoesOn = RealOperation(kind, capacity, got);
    Check(modelGoesOn == realGoesOn);
    if (!realGoesOn) break;
    Check(got == expected);
    const EditorState &editor = Editor();
    Check(editor.document.levelWidth == expectedDoc.levelWidth &&
          editor.document.levelHeight == expectedDoc.levelHeight && editor.brush == expectedBrush);
  }
  return 0;
}

/*
 * Turns a record into one line of text and back: the encoder escapes newlines and backslashes so
 * that a record's only raw newline is the one ending it, and the decoder reverses that after
 * checking the letter and the tab.
 */
#include "host/validate/protocol.h"

namespace validate {

std::string EncodeRecord(Record kind, const std::string& text) {
  std::string line(1, static_cast<char>(kind));
  line += '\t';
  for (char c : text) {
    if (c == '\n')
      line += "\\n";
    else if (c == '\\')
      line += "\\\\";
    else
      line += c;
  }
  line += '\n';
  return line;
}

bool DecodeRecord(const std::string& line, Record* kind, std::string* text) {
  if (line.size() < 2 || line[1] != '\t') return false;
  switch (static_cast<Record>(line[0])) {
    case Record::kBegin:
    case Record::kFail:
    case Record::kNote:
    case Record::kSkip:
    case Record::kOutput:
    case Record::kEnd:
      break;
    default:
      return false;
  }
  *kind = static_cast<Record>(line[0]);
  text->clear();
  for (size_t i = 2; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      *text += line[i + 1] == 'n' ? '\n' : line[i + 1];
      // Steps over the escaped character, so a doubled backslash yields just one.
      ++i;
    } else {
      *text += line[i];
    }
  }
  return true;
}

}  // namespace validate

// The records a check's child process sends its parent through a pipe, one line each: the record's letter, a tab,
// and the text with its newlines and backslashes escaped.
#pragma once

#include <string>

namespace validate {

enum class Record : char {
  kBegin = 'B',   // a check begins: its index in the group's plan
  kFail = 'F',    // a failure of the check in progress
  kNote = 'N',    // a line of information about it
  kSkip = 'S',    // it could not run: why
  kOutput = 'O',  // a line the process printed or the module logged during it
  kEnd = 'E',     // it ended: its seconds
};

// The line for a record, newline included.
std::string EncodeRecord(Record kind, const std::string& text);
// A line without its newline back into a record; false when it is none.
bool DecodeRecord(const std::string& line, Record* kind, std::string* text);

}  // namespace validate

#pragma once
// Small services shared by the engines and commands.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/session.h"
#include "lang/text_id.h"
#include "lang/wide_text.h"  // wide_to_ansi, which the engines use with the services

namespace tallowin {

// Room for one more finding at FoundCount; the caller fills it.
FileInfo& append_file(Session& session);
// Makes room up front for about `more` findings still to come, so that a
// large scan does not move every finding found so far each time the list
// outgrows its storage. The list still grows in blocks as findings arrive.
void expect_findings(Session& session, int64_t more);

// A folder of the current drive's folder table.
void append_folder(Session& session, int32_t id, int32_t parent_id, std::string_view name, bool deleted);

// The first folder of the current drive with this id.
bool find_folder(Session& session, int32_t id, std::string& name, int32_t& parent_id);

// Empties a drive's folder table.
void clear_folders(DriveInfo& drive);

// The status word in the current language; empty outside the status table.
std::string status_text(const Session& session, int status);

// "1023 b", "2 Kb", "1.05 Mb": decimal megabytes, binary kilobytes, the
// locale's decimal separator.
std::string format_size(int64_t bytes);


// A string of the tables in the current language.
std::string text(const Session& session, Text id);

// The log and its boxes.
void out_text(Session& session, std::string_view line, MessageKind kind = MessageKind::custom, bool show_box = false);

// The progress panel during an undelete: BatchDone of BatchTotal in
// percent, halves rounded to even.
void show_batch_progress(Session& session);

// The file-counter panel: "Files: " and the count.
void show_file_counter(Session& session, int64_t count);

}  // namespace tallowin

// Deciding whether the path is a cycle of the graph, and the verdict line.
// The check is pure: it returns the message to print rather than printing.
#pragma once

#include <string>
#include <string_view>

#include "graph.h"
#include "id_table.h"
#include "result.h"

/// Why a step of the path failed, when it did.
enum class CheckMessage {
  kNone,
  kNoSuchNode,   // a path id heads no node line
  kPointReused,  // an id is passed a second time before the path closes
  kNotViable,    // a step follows no listed connection
};

struct CycleCheck {
  bool is_cycle = false;
  CheckMessage message = CheckMessage::kNone;
};

/// The path held no id, so there was no first id to check.
struct EmptyPath {};

/// Where and why, for the fatal stop: the file had no path line.
std::string describe(const EmptyPath& failure);

/// Tests, step by step from the front, that the path is closed, that every
/// step follows a connection listed on the line of the node where it starts
/// (the first line of that id), and that no id is passed twice before the
/// path closes. Stops at the first failing test. Linear in the input.
Result<CycleCheck, EmptyPath> check_cycle(const NodeList& nodes, const Path& path);
/// The same, with the records of `nodes` already indexed by id (the index
/// of nodes.ids()).
Result<CycleCheck, EmptyPath> check_cycle(const NodeList& nodes, const Path& path,
                                          const RecordIndex& index);

/// The console line of a check message; empty for kNone.
std::string_view check_message_text(CheckMessage message);

/// "Loop (1, 2, 3, 1) is a cycle", or "... is not a cycle".
std::string build_verdict(const Path& path, bool is_cycle);

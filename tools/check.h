// SPDX-License-Identifier: MIT
// Verification of a database's two files from their raw bytes, without the
// engine: whatever the bytes, it reads nothing outside them, follows every
// chain at most once and ends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace oak::tools {

struct CheckSummary {
  std::int32_t keys = 0;
  std::int32_t pages = 0;
  int height = 0;
  std::int32_t freePages = 0;
  std::int32_t liveRecords = 0;
  std::int32_t freeRecords = 0;
  // For the warnings near a limit: the root's entries and what a page holds.
  int rootEntries = 0;
  int pageCapacity = 0;
};

struct CheckResult {
  std::vector<std::string> problems;  // one line each; empty when all is well
  CheckSummary summary;
  bool ok() const { return problems.empty(); }
};

// Checks the index file (header against the tree, key order, high keys, end
// entries, leftPage chains, page capacity, free-page chain) and, when `data`
// is given, the data file (header, free-record chain) and that the leaf
// entries and the live records match one to one.
CheckResult CheckDatabaseBytes(std::span<const std::uint8_t> index,
                               std::optional<std::span<const std::uint8_t>> data);

// Checks the index file `indexName` and the data file its header names (in
// the current directory, as the engine opens it). Missing or unreadable
// files are problems, never errors.
CheckResult CheckDatabaseFiles(const std::string& indexName);

// "12 keys, 2 pages, height 1, 0 free pages; 12 live records, 0 free".
std::string SummaryText(const CheckSummary& summary);

// A line for each limit the database `name` has reached or is within 10 %
// of, saying what to do: its live records against the 1,999,998 record
// numbers a data file gives out, and an index at its height limit whose
// root is 90 % full (at its height limit a full root refuses a new key
// whose path is full). None when there is room.
std::vector<std::string> CapacityWarnings(const std::string& name, const CheckSummary& summary,
                                          int depthLimit);

}  // namespace oak::tools

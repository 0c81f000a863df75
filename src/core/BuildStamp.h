#pragma once
// The commit a build was configured from. Defined in a generated source of its own, so a new commit
// recompiles that one file and nothing that reads the rest of the build configuration.
namespace wavorly::build {
extern const char buildCommit[]; // "unknown" outside a checkout
extern const char buildDate[];   // the commit's date, or empty
} // namespace wavorly::build

// Build identity, generated at build time from the repository.
#pragma once

const char *git_commit();
const char *git_branch();
const char *git_build_time();

// What the files on names share (not a header for other folders): the
// entries of a directory as they are read, and their short aliases.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names in a directory, "." and ".." left out (and, with `visible_only`,
// every name beginning with "."), in byte order; false when it cannot be
// read (errno tells why).
bool read_names(const std::string& directory, std::vector<std::string>& names, bool visible_only);
std::string join_path(const std::string& directory, std::string_view name);
// Aliases for the visible names of one directory, given in byte order (an
// empty alias for a name that needs none).
std::vector<std::string> assign_aliases(const std::vector<std::string>& names);

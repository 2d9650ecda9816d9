// The program's version: the banner shows it and --version prints it. The
// build reads the number from this line for the package version too.
#pragma once

constexpr char program_version[] = "3.0";

/*
 * Raises run errors stamped with the calling thread's current statement number, and names their
 * codes.
 */
#include "text/errors.h"

// Each thread starts at 0; constinit stops the build if that ever needed a run-time initializer.
thread_local constinit Integer current_statement = 0;

void raise_error(int code) {
    // The code is narrowed to 16 bits, so it must fit in -32768 to 32767.
    throw RunError{static_cast<Integer>(code), current_statement};
}

const char* error_name(int code) {
    switch (code) {
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 13: return "Type mismatch";
    case 14: return "Out of string space";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 54: return "Bad file mode";
    case 55: return "File already open";
    case 58: return "File already exists";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 74: return "Rename across disks";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "";
    }
}

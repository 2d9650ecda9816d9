/*
 * Writes document k line by line: a k divisible by five, 0 included, gets 8000 lines of text, any
 * other 50 + 37 * k, so 87 for document 1.
 */
#include "support/numbered_document.h"

std::string document(int k) {
    std::string text = "<html><body><h1>Document " + std::to_string(k) + "</h1>\r\n";
    int lines = k % 5 == 0 ? 8000 : 50 + 37 * k;
    for (int i = 0; i < lines; ++i) {
        text += "<p>Document " + std::to_string(k) + ", line " + std::to_string(i) +
                ": some text that wraps a little further than eighty columns, with <b>bold</b> "
                "and &amp; entities</p>\r\n";
        if (i % 7 == 0) text += "\r\n\r\n \r\n";
        if (i % 11 == 0) text += "<hr>\r\n";
    }
    return text + "</body></html>\r\n";
}

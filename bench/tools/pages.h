// Pages in the style of hand-written web pages of the late 1990s, for timing
// the converter: upper- and lower-case tags, paragraphs, emphasis, quote
// entities, links, rules, tables, comments across lines, title and revision
// lines. The lines depend only on the order of the calls: the random numbers
// come from a fixed generator with a fixed seed, never from the standard
// library's distributions, so every machine produces the same bytes. Body
// text lines are 40 to 300 characters long, a few up to 900; no line is
// longer than 900.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pages {

// splitmix64: small, fast and the same everywhere.
struct Random {
    // Every new generator starts here, so two makers given the same calls draw the same numbers.
    // Changing the seed changes all the pages and makes earlier timings incomparable.
    uint64_t state = 0x5eed1997c0ffee42ull;
    uint64_t next() {
        // Only this addition moves the state; the steps below mix a copy. The sum wraps at 64
        // bits, and as the increment is odd, the state passes through all 2^64 values before it
        // repeats.
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // 0 to n-1.
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    // lo to hi, both included.
    unsigned between(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }
    // True for that many of 100 draws: chance(30) holds for 0 to 29. It uses up one number
    // whatever the outcome, even for 0 or 100 percent.
    bool chance(unsigned percent) { return below(100) < percent; }
};

// Words are drawn by position, so adding, removing or moving one changes the generated text and
// with it the line lengths.
constexpr const char* words[] = {
    "the",         "of",       "and",        "to",           "in",        "a",        "is",
    "that",        "for",      "it",         "as",           "was",       "with",     "be",
    "by",          "on",       "not",        "he",           "this",      "are",      "or",
    "his",         "from",     "at",         "which",        "but",       "have",     "an",
    "had",         "they",     "you",        "were",         "their",     "one",      "all",
    "we",          "can",      "her",        "has",          "there",     "been",     "if",
    "more",        "when",     "will",       "would",        "who",       "so",       "no",
    "page",        "home",     "club",       "meeting",      "members",   "news",     "links",
    "welcome",     "visitors", "under",      "construction", "updated",   "section",  "guide",
    "software",    "download", "version",    "release",      "modem",     "baud",     "email",
    "list",        "archive",  "weekend",    "garden",       "recipes",   "school",   "county",
    "library",     "hours",    "open",       "closed",       "Monday",    "Friday",   "June",
    "picture",     "photos",   "family",     "history",      "society",   "annual",   "report",
    "questions",   "answers",  "frequently", "asked",        "browser",   "Netscape", "frames",
    "table",       "contents", "chapter",    "notes",        "index",     "back",     "top",
    "next",        "previous", "contact",    "address",      "phone",     "fax",      "street",
    "project",     "research", "department", "university",   "student",   "faculty",  "courses",
    "program",     "computer", "network",    "server",       "Internet",  "online",   "service",
    "price",       "order",    "catalog",    "shipping",     "free",      "new",      "best",
    "quality",     "products", "company",    "business",     "customers", "support",  "help",
    "information", "about",    "our",        "your",         "my",        "first",    "last",
    "small",       "large",    "great",      "little",       "old",       "good",     "long",
    "before",      "after",    "during",     "because",      "however",   "also",     "very",
};
// Taken from the array, so the draw in word() always covers the whole list.
constexpr unsigned word_count = sizeof words / sizeof words[0];

// header() draws from these with a fixed count of nine, which must follow any change here.
constexpr const char* colours[] = {"#FFFFFF", "#000000", "#C0C0C0", "#FFFFCC", "#000080",
                                   "#0000FF", "#800080", "#FF0000", "#008000"};

// One page's spelling of its tags: upper case, lower case, or a mixture.
struct Style {
    // Ignored when mixed is set.
    bool upper;
    bool mixed;
};

// Joins pieces of text (std::string's operator+ chains trip a false warning
// of g++ 12).
template <class... Parts> std::string cat(const Parts&... parts) {
    // Each part must convert to a string_view, so numbers go through number_text first.
    std::string joined;
    (joined.append(std::string_view(parts)), ...);
    return joined;
}

std::string number_text(unsigned n) {
    return std::to_string(n);
}

// Makes pages one at a time into a sink that has line(text), taking the line
// without its end, and done(), true once it wants no more lines.
template <class Sink> class PageMaker {
  public:
    // Keeps a reference, so the sink must outlive the maker.
    explicit PageMaker(Sink& out) : out_(out) {}

    // Writes one whole page: header, 6 to 30 blocks, footer. Once the sink is done no further
    // block starts, but the header and footer still send their lines, so the sink must cope with
    // lines it no longer wants.
    void page(unsigned number) {
        // Two separate draws, with mixed winning over upper. About 15 percent of pages are mixed,
        // 51 percent upper case (60 percent of the other 85) and 34 percent lower case.
        style_.upper = rng_.chance(60);
        style_.mixed = rng_.chance(15);
        header(number);
        unsigned blocks = rng_.between(6, 30);
        for (unsigned b = 0; b < blocks && !out_.done(); ++b)
            block();
        footer();
    }

  private:
    Sink& out_;
    // Never reset between pages, so each page depends on all the draws before it and asking for
    // the same number twice gives different pages.
    Random rng_;
    Style style_{};
    // Shared working line. Callers clear it or give it a start before fill() adds to it; the
    // helpers that build pieces return strings of their own and leave it alone.
    std::string line_;

    // A tag or attribute name as this page spells it.
    std::string tag(std::string_view name) {
        std::string t(name);
        // A mixed page draws once per name, not per letter, so an opening tag and its closing tag
        // can differ in case. Other pages draw nothing here.
        bool upper = style_.mixed ? rng_.chance(50) : style_.upper;
        // Only a to z change; the digit in a name such as h2 stays as it is.
        if (upper)
            for (char& c : t)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return t;
    }
    std::string open(std::string_view name) { return cat("<", tag(name), ">"); }
    std::string close(std::string_view name) { return cat("</", tag(name), ">"); }
    // An attribute: name, "=", the value in quotation marks when asked.
    std::string attribute(std::string_view name, std::string_view value, bool quoted = true) {
        // Only the name goes through tag(); the value is written as given. A caller that wants the
        // value in the page's case passes it through tag() itself.
        return quoted ? cat(" ", tag(name), "=\"", value, "\"") : cat(" ", tag(name), "=", value);
    }

    // The view points at a string literal, so it stays valid after the call.
    std::string_view word() { return words[rng_.below(word_count)]; }

    // A few words of prose, with a capital letter at the start when asked.
    std::string phrase(unsigned lo, unsigned hi, bool capital = false) {
        std::string p;
        // Both ends count: phrase(1, 3) gives one, two or three words.
        unsigned n = rng_.between(lo, hi);
        for (unsigned i = 0; i < n; ++i) {
            if (i) p += ' ';
            p.append(word());
        }
        // Words such as "Monday" already start with a capital and are left alone; taking 32 from
        // their first letter would spoil them.
        if (capital && !p.empty() && p[0] >= 'a' && p[0] <= 'z')
            p[0] = static_cast<char>(p[0] - 32);
        return p;
    }

    std::string link(std::string_view target, std::string_view text) {
        return cat("<", tag("a"), attribute("href", target), ">", text, close("a"));
    }

    // One inline piece of a text line: mostly words, sometimes markup.
    std::string inline_piece() {
        // One roll is tested against rising bounds, so each share is the difference from the bound
        // before: 62 percent plain words, then 4 percent (62 to 65) for words with a comma or full
        // stop. A new kind must take its share from a neighbour.
        unsigned roll = rng_.below(100);
        if (roll < 62) return std::string(word());
        if (roll < 66) return cat(phrase(1, 3), rng_.chance(50) ? "," : ".");
        if (roll < 71) return cat(open("em"), phrase(1, 3), close("em"));
        if (roll < 75) return cat(open("b"), phrase(1, 3), close("b"));
        if (roll < 77) return cat(open("i"), phrase(1, 2), close("i"));
        if (roll < 81) return cat("&quot;", phrase(1, 4), "&quot;");
        if (roll < 82) return cat("&QUOT;", phrase(1, 2), "&QUOT;");
        if (roll < 84) return rng_.chance(50) ? "&amp;" : "&nbsp;";
        if (roll < 87) return link(cat(word(), number_text(rng_.below(99)), ".htm"), phrase(1, 4));
        // The size goes without quotation marks, so pages hold both spellings of attributes.
        if (roll < 89)
            return cat("<", tag("font"), attribute("size", number_text(rng_.between(1, 7)), false),
                       ">", phrase(1, 3), close("font"));
        if (roll < 91) return open("br");
        if (roll < 93) return open("p");
        if (roll < 94)
            return cat("<", tag("img"), attribute("src", cat(word(), ".gif")),
                       attribute("alt", word()), ">");
        // Day first, then month, with a year from 95 to 99, as in 14/3/97; the revision line in
        // the footer puts the month first.
        if (roll < 95)
            return cat(number_text(rng_.between(1, 31)), "/", number_text(rng_.between(1, 12)),
                       "/9", number_text(rng_.between(5, 9)));
        // A closing mark that belongs to no tag.
        if (roll < 96) return "a > b";
        // One byte above 127, e acute in Latin-1, so the pages are not valid UTF-8.
        if (roll < 97) return "caf\xe9";
        // The last 3 percent, rolls 97 to 99.
        return cat(word(), ":");
    }

    // Fills line_ (already holding a start) with inline pieces up to about
    // `target` characters, never beyond `limit`.
    void fill(size_t target, size_t limit = 900) {
        // Remembers where the given start ends, so that the first piece follows it directly, as in
        // a paragraph tag with its text, and spaces go only between pieces.
        size_t start = line_.size();
        // The target counts the whole line with its start. A start that is already long enough
        // gets nothing added, and the last piece may carry the line past the target.
        while (line_.size() < target) {
            std::string piece = inline_piece();
            // Counts a space even for the first piece. A piece that does not fit ends the line
            // instead of being replaced by a shorter one: at 290 characters with a limit of 300, a
            // piece of 12 would make 303, so the line stays at 290.
            if (line_.size() + 1 + piece.size() > limit) break;
            if (line_.size() > start) line_ += ' ';
            line_ += piece;
        }
    }

    // The length of a text line: 40 to 300, and about one in a hundred from
    // 300 up to 900 (a paragraph typed without line breaks).
    size_t text_length() {
        // Stops at 880 so that the target stays below the usual limit of 900.
        if (rng_.chance(1)) return rng_.between(300, 880);
        return rng_.between(40, 290);
    }

    void text_lines(unsigned lo, unsigned hi) {
        // With lo at 0 the block may get no further lines at all.
        unsigned n = rng_.between(lo, hi);
        for (unsigned i = 0; i < n; ++i) {
            line_.clear();
            // About 3 lines in 100 start with a tab, which then counts towards the length.
            if (rng_.chance(3)) line_.push_back('\t');
            fill(text_length());
            out_.line(line_);
        }
    }

    void header(unsigned number) {
        // Made before the choice of layout, so both layouts carry the same kind of title with the
        // page number in it.
        std::string title = cat("Page ", number_text(number), ": ", phrase(2, 6, true));
        // 70 percent of pages spread the head over several lines; the others put it on one line,
        // with five opening and closing tags before the body.
        if (rng_.chance(70)) {
            out_.line(open("html"));
            out_.line(open("head"));
            out_.line(cat(open("title"), title, close("title")));
            if (rng_.chance(40))
                out_.line(cat("<", tag("meta"), attribute("name", "keywords"),
                              attribute("content", phrase(3, 12)), ">"));
            out_.line(close("head"));
        } else {
            out_.line(cat(open("html"), open("head"), open("title"), title, close("title"),
                          close("head")));
        }
        // The body tag: the upper-case form drops its line; others stay tags.
        std::string body = cat("<", tag("body"), attribute("bgcolor", colours[rng_.below(9)]),
                               attribute("text", colours[rng_.below(9)]),
                               attribute("link", colours[rng_.below(9)]), ">");
        // One page in five has text right behind the body tag, on the same line.
        if (rng_.chance(20)) body += phrase(2, 8, true);
        out_.line(body);
        out_.line(
            cat(open("center"), open("h1"), phrase(2, 7, true), close("h1"), close("center")));
        out_.line(open("hr"));
    }

    void block() {
        // Rising bounds again: 40 percent paragraphs, 8 headings, 7 comments, 8 link lists, 5
        // rules, 10 tables, 7 lists, 5 broken image tags, 4 groups of empty lines, 3 quotations
        // and 3 preformatted blocks.
        unsigned roll = rng_.below(100);
        if (roll < 40) {
            line_ = open("p");
            fill(text_length());
            out_.line(line_);
            text_lines(0, 6);
        } else if (roll < 48) {
            // The level is drawn once and kept, so the opening and closing tags name the same
            // heading.
            std::string heading = cat("h", number_text(rng_.between(2, 4)));
            out_.line(cat(open(heading), phrase(2, 6, true), close(heading)));
            text_lines(1, 4);
        } else if (roll < 55) {
            comment();
        } else if (roll < 63) {
            links();
        } else if (roll < 68) {
            rule();
        } else if (roll < 78) {
            table();
        } else if (roll < 85) {
            list();
        } else if (roll < 90) {
            image_across_lines();
        } else if (roll < 94) {
            // One empty line before the text and two after it, so single and doubled empty lines
            // both occur.
            out_.line("");
            text_lines(1, 3);
            out_.line("");
            out_.line("");
        } else if (roll < 97) {
            line_ = cat(open("blockquote"), "&quot;");
            // The limit of 880 leaves room for the ending below: 6 characters of entity and 13 of
            // closing tag make at most 899, within the 900 of the longest line.
            fill(text_length(), 880);
            line_ += cat("&quot;", close("blockquote"));
            out_.line(line_);
        } else {
            pre();
        }
    }

    void comment() {
        // One comment in five stands on a single line; the others have 1 to 4 lines between the
        // opening and the closing one.
        unsigned n = rng_.between(0, 4);
        if (n == 0) {
            out_.line(cat("<!-- ", phrase(3, 12), " -->"));
            return;
        }
        out_.line(cat("<!-- ", phrase(3, 12)));
        for (unsigned i = 0; i < n; ++i) {
            line_.clear();
            // The comment's inner lines are made of the same pieces as body text, so they hold
            // tags and entities too.
            fill(rng_.between(40, 160), 300);
            out_.line(line_);
        }
        out_.line(cat(phrase(1, 5), " -->"));
    }

    void links() {
        out_.line(open("ul"));
        unsigned n = rng_.between(2, 9);
        for (unsigned i = 0; i < n; ++i) {
            // Stays empty for about 70 percent of the links, which then have a relative target
            // such as news7.htm.
            std::string site;
            if (rng_.chance(30)) site = cat("http://www.", word(), ".com/~", word(), "/");
            line_ = cat(open("li"), link(cat(site, word(), number_text(rng_.below(100)), ".htm"),
                                         phrase(1, 5, true)));
            if (rng_.chance(60)) {
                line_ += " - ";
                // The target includes the link already in line_, so a long link may get little or
                // no description behind the dash.
                fill(rng_.between(60, 240), 600);
            }
            out_.line(line_);
        }
        out_.line(close("ul"));
    }

    void rule() {
        // Six equally likely forms: alone, between spaces, before text, after text, with
        // attributes, and followed by a paragraph on the same line.
        switch (rng_.below(6)) {
        case 0: out_.line(open("hr")); break;
        case 1: out_.line(cat("   ", open("hr"), "   ")); break;
        case 2: out_.line(cat(open("hr"), phrase(2, 6, true))); break;
        case 3: out_.line(cat(phrase(1, 4, true), open("hr"))); break;
        case 4:
            out_.line(cat("<", tag("hr"), attribute("size", number_text(rng_.between(1, 5)), false),
                          attribute("width", cat(number_text(rng_.between(30, 100)), "%")), ">"));
            break;
        default: out_.line(cat(open("hr"), open("p"), phrase(3, 12, true))); break;
        }
    }

    void table() {
        out_.line(cat("<", tag("table"), attribute("border", number_text(rng_.below(3)), false),
                      attribute("cellpadding", number_text(rng_.between(1, 8)), false),
                      attribute("width", "100%"), ">"));
        // The number of cells is drawn once, so every row of a table has the same number of
        // columns.
        unsigned rows = rng_.between(2, 12), cells = rng_.between(2, 6);
        for (unsigned r = 0; r < rows; ++r) {
            line_.clear();
            if (rng_.chance(30)) line_.push_back('\t');
            line_ += open("tr");
            for (unsigned c = 0; c < cells; ++c) {
                // About 30 percent of cells get an alignment, whose value is spelled in the page's
                // case like a tag name.
                line_ += cat("<", tag("td"),
                             rng_.chance(30) ? attribute("align", tag("center"), false) : "", ">");
                if (rng_.chance(15))
                    line_ += cat(open("em"), phrase(1, 3), close("em"));
                else
                    line_ += phrase(1, 6);
                line_ += close("td");
            }
            line_ += close("tr");
            // Cells are added without looking at the length, so this cut keeps the limit of 900.
            // It can fall inside a tag or a word and take the row's closing tag with it. The test
            // is needed because resize would pad a shorter row.
            if (line_.size() > 900) line_.resize(900);
            out_.line(line_);
        }
        out_.line(close("table"));
    }

    void list() {
        // Drawn once, because the closing tag must name the same kind of list as the opening one.
        bool ordered = rng_.chance(50);
        out_.line(open(ordered ? "ol" : "ul"));
        unsigned n = rng_.between(2, 10);
        for (unsigned i = 0; i < n; ++i) {
            line_ = open("li");
            fill(rng_.between(40, 200), 400);
            out_.line(line_);
        }
        out_.line(close(ordered ? "ol" : "ul"));
    }

    // A tag broken over two lines, its rest starting the next line.
    void image_across_lines() {
        // This line ends inside the image tag, with no closing mark, so the tag is complete only
        // together with the next line.
        out_.line(
            cat(phrase(3, 10, true), " <", tag("img"), attribute("src", cat(word(), ".gif"))));
        // Starts with the attribute name and no space, since the line break already parts it from
        // the source attribute. After the closing mark the line goes on as body text.
        line_ = cat(tag("alt"), "=\"", word(), "\"",
                    attribute("width", number_text(rng_.between(10, 600)), false), ">");
        fill(text_length());
        out_.line(line_);
    }

    void pre() {
        out_.line(open("pre"));
        unsigned n = rng_.between(2, 8);
        for (unsigned i = 0; i < n; ++i) {
            // Up to 12 spaces of indentation. They are the start that fill() leaves untouched, so
            // the first piece follows them without an extra space.
            line_ = std::string(rng_.between(0, 12), ' ');
            fill(rng_.between(40, 100), 120);
            out_.line(line_);
        }
        out_.line(close("pre"));
    }

    void footer() {
        out_.line(open("hr"));
        // The angle brackets around the mail address are entities, so they are text and not a tag.
        out_.line(cat(open("address"), phrase(2, 5, true), " &lt;", word(), "@", word(), ".com&gt;",
                      close("address")));
        // Four pages in five have a revision line, month first, as in 3/14/97. Days stop at 28, so
        // the date exists in every month.
        if (rng_.chance(80))
            out_.line(cat("Script Last Revised: ", number_text(rng_.between(1, 12)), "/",
                          number_text(rng_.between(1, 28)), "/9", number_text(rng_.between(5, 9))));
        out_.line(close("body"));
        out_.line(close("html"));
    }
};

} // namespace pages

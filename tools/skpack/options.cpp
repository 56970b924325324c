/*
 * Collects a command's declared options and positional arguments, then matches an argument list
 * against them. Declare and its wrappers append to declared_ in order; Parse clears every given
 * list, fills them from the arguments, and only then reports the first mistake or a missing
 * argument through Fail. Has, Get, All, Number and Size read the given lists afterwards, so Parse
 * must follow every declaration and precede the readers.
 */
#include "tools/skpack/options.h"

#include <cassert>
#include <utility>

#include "tools/skpack/files.h"

CommandLine::CommandLine(std::string command) : command_(std::move(command)) {}

CommandLine& CommandLine::Declare(const char* name, const char* value, Kind kind, size_t least) {
    // Names must be unique: Find returns the first match, so a second declaration of a name would
    // never be read.
    assert(!Find(name));
    declared_.push_back(Declared{name, value ? value : "", kind, least, {}});
    return *this;
}

CommandLine& CommandLine::Flag(const char* name) {
    return Declare(name, nullptr, kFlag);
}

CommandLine& CommandLine::Option(const char* name, const char* value) {
    return Declare(name, value, kOption);
}

CommandLine& CommandLine::Required(const char* name, const char* value) {
    return Declare(name, value, kRequired);
}

CommandLine& CommandLine::Repeated(const char* name, const char* value) {
    return Declare(name, value, kRepeated);
}

CommandLine& CommandLine::Positional(const char* name) {
    return Declare(name, nullptr, kPositional);
}

CommandLine& CommandLine::Rest(const char* name, size_t least) {
    return Declare(name, nullptr, kRest, least);
}

CommandLine::Declared* CommandLine::FindOption(const std::string& name) {
    for (Declared& declared : declared_) {
        // Only options match here, so an argument spelled like a positional's name is still an
        // unknown option.
        if (declared.name == name && declared.kind != kPositional && declared.kind != kRest) {
            return &declared;
        }
    }
    return nullptr;
}

const CommandLine::Declared* CommandLine::Find(const char* name) const {
    for (const Declared& declared : declared_) {
        if (declared.name == name) {
            return &declared;
        }
    }
    return nullptr;
}

bool CommandLine::Parse(int argc, char** argv) {
    // Skips argv[0], the command's name, unless argv is empty.
    return Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

bool CommandLine::Parse(const std::vector<std::string>& arguments) {
    std::vector<Declared*> positionals;
    for (Declared& declared : declared_) {
        // Clearing given lets the same CommandLine parse again without values from the last time.
        declared.given.clear();
        if (declared.kind == kPositional || declared.kind == kRest) {
            positionals.push_back(&declared);
        }
    }
    // The first mistake is kept and told only once the whole line has been
    // read, so that a request for help anywhere on it is still honoured.
    std::string mistake;
    auto note = [&](const std::string& what) {
        if (mistake.empty()) {
            mistake = what;
        }
    };
    bool help = false, optionsEnded = false;
    size_t nextPositional = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (argument == "--help" || argument == "-h") {
                help = true;
                continue;
            }
            // Only long options split on '=': "--jobs=2" names --jobs with value "2", while "-j=2"
            // is looked up whole.
            size_t equals =
                argument.compare(0, 2, "--") == 0 ? argument.find('=') : std::string::npos;
            std::string name = argument.substr(0, equals);
            Declared* option = FindOption(name);
            if (!option) {
                note("unknown option '" + name + "'");
            } else if (option->kind == kFlag) {
                if (equals != std::string::npos) {
                    note(name + " takes no value");
                } else {
                    // A flag records an empty value so that Has sees it.
                    option->given.emplace_back();
                }
            } else if (equals != std::string::npos) {
                option->given.push_back(argument.substr(equals + 1));
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it is, even one starting with '-' or
                // "--help".
                option->given.push_back(arguments[++i]);
            } else {
                note(name + " needs a value (" + name + " " + option->value + ")");
            }
        } else if (nextPositional < positionals.size()) {
            Declared* positional = positionals[nextPositional];
            positional->given.push_back(argument);
            // A rest declaration never advances, so it takes every later positional: with
            // Positional OLD then Rest FILES, "a b c" gives OLD "a" and FILES "b", "c".
            if (positional->kind == kPositional) {
                ++nextPositional;
            }
        } else {
            note("unexpected argument '" + argument + "'");
        }
    }
    // Help wins over every noted mistake and over missing arguments.
    if (help) {
        return false;
    }
    if (!mistake.empty()) {
        Fail(mistake);
    }
    // Missing arguments are checked in declaration order, so the first declared one missing is
    // reported.
    for (const Declared& declared : declared_) {
        if (declared.kind == kRequired && declared.given.empty()) {
            Fail("missing " + declared.name + " " + declared.value);
        }
        if ((declared.kind == kPositional && declared.given.empty()) ||
            (declared.kind == kRest && declared.given.size() < declared.least)) {
            Fail("missing " + declared.name);
        }
    }
    return true;
}

bool CommandLine::Has(const char* name) const {
    const Declared* declared = Find(name);
    return declared && !declared->given.empty();
}

std::string CommandLine::Get(const char* name, const std::string& fallback) const {
    const Declared* declared = Find(name);
    // The last value wins, so a repeated option takes its final one.
    return declared && !declared->given.empty() ? declared->given.back() : fallback;
}

std::vector<std::string> CommandLine::All(const char* name) const {
    const Declared* declared = Find(name);
    return declared ? declared->given : std::vector<std::string>();
}

unsigned CommandLine::Number(const char* name, unsigned least, unsigned most,
                             unsigned fallback) const {
    if (!Has(name)) {
        return fallback;
    }
    std::string text = Get(name);
    // Digits only: no sign, no blanks, and few enough that they cannot overflow.
    bool digits = !text.empty() && text.size() <= 9 &&
                  text.find_first_not_of("0123456789") == std::string::npos;
    // Nine digits stay below 1000000000, which fits an unsigned long, so stoul cannot throw here.
    unsigned long value = digits ? std::stoul(text) : 0;
    if (!digits || value < least || value > most) {
        Fail(std::string(name) + " needs a number from " + std::to_string(least) + " to " +
             std::to_string(most) + ", not '" + text + "'");
    }
    return static_cast<unsigned>(value);
}

namespace {

// "16M" for a size that is a whole number of mebibytes, else bytes.
std::string SizeText(uint64_t bytes) {
    const char* units = "BKMG";
    int unit = 0;
    // Divides while the count stays whole: 16 MiB gives "16M", 1024 GiB stops at G as "1024G",
    // 1536 stays "1536" and 0 gives "0".
    while (unit < 3 && bytes != 0 && bytes % 1024 == 0) {
        bytes /= 1024;
        ++unit;
    }
    return std::to_string(bytes) + (unit == 0 ? "" : std::string(1, units[unit]));
}

} // namespace

uint64_t CommandLine::Size(const char* name, uint64_t least, uint64_t most,
                           uint64_t fallback) const {
    if (!Has(name)) {
        return fallback;
    }
    std::string text = Get(name);
    std::string digits = text;
    int shift = 0;
    if (!digits.empty()) {
        // One trailing K, M or G in either case sets the power of 1024; "16M" becomes 16 << 20 =
        // 16777216.
        switch (digits.back()) {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            break;
        }
        if (shift != 0) {
            digits.pop_back();
        }
    }
    // Digits only, and few enough that the product cannot overflow.
    bool valid = !digits.empty() && digits.size() <= 15 &&
                 digits.find_first_not_of("0123456789") == std::string::npos;
    uint64_t value = valid ? std::stoull(digits) << shift : 0;
    if (!valid || value < least || value > most) {
        Fail(std::string(name) + " needs a size from " + SizeText(least) + " to " + SizeText(most) +
             " (bytes, or with K, M or G), not '" + text + "'");
    }
    return value;
}

void CommandLine::Fail(const std::string& what) const {
    // Every mistake ends with a pointer to the command's own help.
    throw UsageError(what + " (see 'skpack " + command_ + " --help')");
}

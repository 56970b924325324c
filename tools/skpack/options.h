// The command line of a skpack command. Each command declares its options and
// positional arguments; every mistake on any command's line is then told in
// the same words, as a UsageError that main prints after "skpack COMMAND: "
// (exit status 2):
//
//   missing --old DIR (see 'skpack build --help')
//   missing UPDATE (see 'skpack inspect --help')
//   unknown option '--x' (see 'skpack embed --help')
//   unexpected argument 'x' (see 'skpack sum --help')
//   --old needs a value (--old DIR) (see 'skpack build --help')
//   --quiet takes no value (see 'skpack build --help')
//   --jobs needs a number from 1 to 9999, not 'x' (see 'skpack build --help')
//   --memory needs a size from 16M to 1024G (bytes, or with K, M or G), not 'x'
//
// An argument that begins with '-' (but is not "-" alone) is an option, until
// "--", after which every argument is positional. An option's value is the
// argument after it, whatever it looks like, or follows '=' ("--jobs=2").
// "--help" or "-h" where an option may stand asks for the command's help,
// whatever else is wrong with the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CommandLine {
  public:
    // command: as typed after "skpack", for the pointer to its help.
    explicit CommandLine(std::string command);

    // An option without a value ("--quiet").
    CommandLine& Flag(const char* name);
    // An option with a value, at most wanted once: a second one wins.
    CommandLine& Option(const char* name, const char* value);
    // The same, and the command cannot run without it.
    CommandLine& Required(const char* name, const char* value);
    // An option with a value that may be given any number of times.
    CommandLine& Repeated(const char* name, const char* value);
    // The next positional argument, which must be there.
    CommandLine& Positional(const char* name);
    // Every positional argument after those declared, at least `least` of them.
    CommandLine& Rest(const char* name, size_t least);

    // Reads the command's arguments (argv[0] is the command's name). False
    // when they ask for help; throws SkpackError on a mistake.
    bool Parse(int argc, char** argv);
    bool Parse(const std::vector<std::string>& arguments);

    bool Has(const char* name) const;
    // The value of an option or a positional argument (the last one given),
    // or fallback when it was not given.
    std::string Get(const char* name, const std::string& fallback = "") const;
    // Every value of a repeated option or of the rest, in order.
    std::vector<std::string> All(const char* name) const;
    // The option's value as a whole number from least to most; fallback when
    // the option was not given.
    unsigned Number(const char* name, unsigned least, unsigned most, unsigned fallback) const;

    // The option's value as a size in bytes: digits, optionally followed by K,
    // M or G (powers of 1024, either case); from least to most bytes, fallback
    // when the option was not given.
    uint64_t Size(const char* name, uint64_t least, uint64_t most, uint64_t fallback) const;

    // Throws the mistake `what` in the words above.
    [[noreturn]] void Fail(const std::string& what) const;

  private:
    enum Kind { kFlag, kOption, kRequired, kRepeated, kPositional, kRest };
    struct Declared {
        std::string name;
        std::string value; // what the value is, for messages ("DIR")
        Kind kind;
        size_t least; // kRest: how many at least
        std::vector<std::string> given;
    };

    CommandLine& Declare(const char* name, const char* value, Kind kind, size_t least = 0);
    Declared* FindOption(const std::string& name);
    const Declared* Find(const char* name) const;

    std::string command_;
    std::vector<Declared> declared_;
};

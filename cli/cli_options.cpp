/*
 * Turns the command-line words into CliOptions. ParseCommandLine finds the command in kCommands
 * and sorts the remaining words into options and operands. Each option is checked against the
 * command by OptionBelongsTo and applied by ApplyOption. The combinations of options and the
 * operand count are checked last. ParseTypeList, reached through --types, checks each
 * comma-separated word against the known type keys. Every failure comes back as a message in
 * ParsedCommandLine.error, with ok left false.
 */
#include "cli/cli_options.h"

#include <cctype>

#include "carving/type_lists.h"
#include "engines/search_job.h"
#include "platform/platform.h"

namespace {

struct CommandSpec {
  CliCommand command;
  const char* name;
  size_t operands;  // how many operands the command takes
};

// Each command has one entry, so FindCommand and CommandName look each other up.
constexpr CommandSpec kCommands[] = {
    {CliCommand::Recover, "recover", 2}, {CliCommand::Scan, "scan", 1},
    {CliCommand::Info, "info", 1},       {CliCommand::Disks, "disks", 0},
    {CliCommand::Help, "help", 0},       {CliCommand::Image, "image", 2},
};

const CommandSpec* FindCommand(const std::string& word) {
  for (const CommandSpec& spec : kCommands) {
    if (word == spec.name) return &spec;
  }
  return nullptr;
}

std::string Trim(const std::string& text) {
  // Only spaces and tabs are trimmed; an all-blank word becomes empty, which ParseTypeList
  // refuses.
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string LowerAscii(std::string text) {
  // The unsigned char cast keeps bytes above 127 from reaching tolower as negative values, which
  // would be undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An option not named here is unknown for every command, so a misspelled option fails in
// ParseCommandLine.
bool OptionBelongsTo(const std::string& option, CliCommand command) {
  const bool scanning = command == CliCommand::Recover || command == CliCommand::Scan;
  if (option == "--quick" || option == "--deep" || option == "--fresh") return scanning;
  if (option == "--types" || option == "--include-overwritten" ||
      option == "--allow-destination-on-source" || option == "--skip-space-check" ||
      option == "--report" || option == "--only" || option == "--keep-folders") {
    return command == CliCommand::Recover;
  }
  if (option == "--json" || option == "--flat") return command == CliCommand::Scan;
  if (option == "--force" || option == "--retry-bad") return command == CliCommand::Image;
  return false;
}

// Applies one option (its value, if it takes one, is `value`).
bool ApplyOption(const std::string& option, const std::string& value, CliOptions* options,
                 std::string* error) {
  if (option == "--quick") options->deep = false;
  if (option == "--deep") options->deep = true;
  if (option == "--json") options->json = true;
  if (option == "--flat") options->flat = true;
  if (option == "--include-overwritten") options->includeOverwritten = true;
  if (option == "--allow-destination-on-source") options->destinationOnSource = true;
  if (option == "--fresh") options->fresh = true;
  if (option == "--skip-space-check") options->skipSpaceCheck = true;
  if (option == "--force") options->force = true;
  if (option == "--retry-bad") options->retryBad = true;
  // --types replaces both typeKeys and allTypes, so a later --types overrides an earlier one.
  if (option == "--types") return ParseTypeList(value, options, error);
  if (option == "--report") options->reportPath = value;
  if (option == "--only") options->onlyPath = value;
  if (option == "--keep-folders") options->keepFolders = true;
  return true;
}

bool IsHelpWord(const std::string& word) { return word == "-h" || word == "--help"; }

}  // namespace

const char* CommandName(CliCommand command) {
  for (const CommandSpec& spec : kCommands) {
    if (spec.command == command) return spec.name;
  }
  return "";
}

bool ParseTypeList(const std::string& text, CliOptions* options, std::string* error) {
  const std::set<std::u16string> known = KnownTypeKeys();
  std::set<std::u16string> keys;
  bool all = false;
  size_t start = 0;
  // The loop runs while start <= size, so a trailing comma gives one last empty word: in "jpg,"
  // start becomes 4, equal to the size, and the empty word refuses the list. Empty text fails the
  // same way.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string word = LowerAscii(Trim(text.substr(start, comma - start)));
    start = comma + 1;
    if (word.empty()) {
      *error = "--types needs type keys separated by commas, e.g. --types jpg,png,mp4";
      return false;
    }
    // "all" only sets a flag, so that it can be refused together with any other key, on whichever
    // side of it that key stands.
    if (word == "all") {
      all = true;
      continue;
    }
    // A kind word adds its keys and is not looked up as a key itself.
    if (TypeKeysOfKind(word, &keys)) continue;  // photo, audio, video, document, archive
    // Normalising comes before the lookup, so "JPEG" is lower-cased to jpeg, mapped to jpg and
    // checked as jpg.
    const std::u16string key = NormalizeTypeKey(platform::Utf8ToUtf16(word));
    if (known.count(key) == 0) {
      *error = "unknown type key '" + word +
               "' (see 'varnelle recover --help' for the keys; --types all takes every file)";
      return false;
    }
    keys.insert(key);
  }
  if (all && !keys.empty()) {
    *error = "--types all cannot be combined with other type keys";
    return false;
  }
  options->allTypes = all;
  options->typeKeys = std::move(keys);
  return true;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine parsed;
  CliOptions& options = parsed.options;
  if (args.empty()) {
    parsed.error = "no command given";
    return parsed;
  }
  const CommandSpec* spec = FindCommand(args[0]);
  if (spec == nullptr) {
    // Help or version in place of a command succeeds with the command None; version is set only
    // when the word is not a help word.
    if (IsHelpWord(args[0]) || args[0] == "--version") {
      options.help = IsHelpWord(args[0]);
      options.version = !options.help;
      parsed.ok = true;
      return parsed;
    }
    parsed.error = "unknown command '" + args[0] + "'";
    return parsed;
  }
  options.command = spec->command;
  std::vector<std::string> operands;
  bool quickSeen = false;
  bool deepSeen = false;
  bool optionsEnded = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A word shorter than two characters, such as "-" alone, or one not starting with "-" is an
    // operand; after "--" every word is.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      operands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (IsHelpWord(word)) {
      options.help = true;
      continue;
    }
    // The word is split at its first "="; without one, substr(0, npos) keeps the whole word.
    const size_t equals = word.find('=');
    const std::string option = word.substr(0, equals);
    if (!OptionBelongsTo(option, spec->command)) {
      parsed.error = "unknown option '" + option + "' for '" + spec->name + "'";
      return parsed;
    }
    std::string value;
    if (option == "--types" || option == "--report" || option == "--only") {
      if (equals != std::string::npos) {
        value = word.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        parsed.error = option + " needs a value (see 'varnelle " + spec->name + " --help')";
        return parsed;
      }
    } else if (equals != std::string::npos) {
      parsed.error = "option '" + option + "' takes no value";
      return parsed;
    }
    // Whether each option was seen is recorded, because deep=false is also the default and a later
    // option would overwrite an earlier one.
    quickSeen |= option == "--quick";
    deepSeen |= option == "--deep";
    if (!ApplyOption(option, value, &options, &parsed.error)) return parsed;
  }
  if (quickSeen && deepSeen) {
    parsed.error = "--quick and --deep exclude each other";
    return parsed;
  }
  // These checks run after every option is read, so the order of the options does not matter.
  if (options.fresh && !options.deep) {
    parsed.error = "--fresh starts a deep scan over; it needs --deep";
    return parsed;
  }
  if (options.force && options.retryBad) {
    parsed.error = "--retry-bad goes on with an image, --force starts a new one: give one of them";
    return parsed;
  }
  // The help command accepts no options apart from -h, since OptionBelongsTo refuses every other
  // option for it; it takes at most one operand, a command name.
  if (spec->command == CliCommand::Help) {
    // "varnelle help [COMMAND]"
    options.help = true;
    options.command = CliCommand::None;
    if (!operands.empty()) {
      const CommandSpec* topic = FindCommand(operands[0]);
      if (topic == nullptr || operands.size() > 1) {
        parsed.error = "unknown help topic '" + operands[0] + "'";
        return parsed;
      }
      options.command = topic->command;
    }
    parsed.ok = true;
    return parsed;
  }
  // With -h the operand count is not checked, so "recover -h" works with no operands. Scan takes
  // 1, so "scan a b" reports operands[1], "b", as unexpected.
  if (!options.help && operands.size() != spec->operands) {
    parsed.error = operands.size() < spec->operands
                       ? std::string("missing operand for '") + spec->name + "'"
                       : "unexpected operand '" + operands[spec->operands] + "'";
    return parsed;
  }
  if (!operands.empty()) options.source = operands[0];
  if (operands.size() > 1) options.destination = operands[1];
  parsed.ok = true;
  return parsed;
}

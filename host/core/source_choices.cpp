#include "host/core/source_choices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/core/printable.h"

namespace {

constexpr size_t kMostFileBytes = 64 * 1024;
constexpr size_t kMostNameBytes = 1024;
constexpr const char* kHeader =
    "# The sources the analyzer vantori records, chosen with Tab and Shift+Tab.  A section\n"
    "# for each sound system (pulse, pipewire, jack, sdl), and in it \"line = NAME\" or\n"
    "# \"microphone = NAME\" for an input that records NAME (a name as vantori\n"
    "# --list-sources shows it) instead of the system's default.\n";

const char* input_key(pc::CardInput input) {
    return input == pc::kCardLine ? "line" : "microphone";
}

std::string key_of(const std::string& system, const std::string& input) {
    return system + "\n" + input;
}

std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

bool section_name(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

bool has_control(const std::string& s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Why a line (trimmed) is left out, empty when it is understood; a section or a choice is
// taken into section or r.
std::string take_line(const std::string& line, std::string* section, RememberedSources* r) {
    if (line.empty() || line[0] == '#' || line[0] == ';')
        return "";
    if (line.front() == '[') {
        const std::string name = line.back() == ']' ? line.substr(1, line.size() - 2) : "";
        if (!section_name(name))
            return "a section is a sound system's name in brackets, such as [pulse]";
        *section = name;
        return "";
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return "not a section, a comment or INPUT = NAME";
    const std::string input = trimmed(line.substr(0, equals));
    const std::string name = trimmed(line.substr(equals + 1));
    if (input != "line" && input != "microphone")
        return "the input '" + input + "' is neither line nor microphone";
    if (section->empty())
        return "a choice before any section";
    if (name.empty())
        return "no name";
    if (has_control(name) || name.size() > kMostNameBytes)
        return "not a name";
    r->names[key_of(*section, input)] = name;
    return "";
}

bool make_folder(const std::string& path, std::string* error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Where path's file really is: a link (a dotfile manager's, say) followed to its target, so
// that the file written is the target and the link stays.  A target that is not there yet
// is where the file is made.
std::string followed_links(const std::string& path) {
    std::string at = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        char target[4096];
        const ssize_t n = readlink(at.c_str(), target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target)
            return at;
        const std::string to(target, size_t(n));
        at = to[0] == '/' ? to : at.substr(0, at.rfind('/') + 1) + to;
    }
    return at;
}

}  // namespace

std::string remembered_source(const RememberedSources& r, const std::string& system,
                              pc::CardInput input) {
    auto it = r.names.find(key_of(system, input_key(input)));
    return it == r.names.end() ? "" : it->second;
}

void remember_source(RememberedSources& r, const std::string& system, pc::CardInput input,
                     const std::string& name) {
    const std::string key = key_of(system, input_key(input));
    if (name.empty())
        r.names.erase(key);
    else
        r.names[key] = name;
}

std::string remembered_sources_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/ostrevan/sources.conf";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0)
        return std::string(home) + "/.config/ostrevan/sources.conf";
    return "";
}

RememberedSources parse_remembered_sources(const std::string& text, std::string* complaint) {
    RememberedSources r;
    std::string section;
    std::string first;
    int left_out = 0;
    int number = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        ++number;
        const std::string why = take_line(trimmed(text.substr(at, end - at)), &section, &r);
        if (!why.empty() && left_out++ == 0)
            first = "line " + std::to_string(number) + " left out (" + why + ")";
        at = end + 1;
    }
    complaint->clear();
    if (left_out > 0)
        *complaint = first + (left_out > 1 ? ", and " + std::to_string(left_out - 1) +
                                                 (left_out > 2 ? " lines more" : " line more")
                                           : "");
    return r;
}

std::string remembered_sources_text(const RememberedSources& r) {
    std::string text = kHeader;
    std::string section;
    for (const auto& [key, name] : r.names) {
        const size_t split = key.find('\n');
        const std::string system = key.substr(0, split);
        if (system != section) {
            text += "[" + system + "]\n";
            section = system;
        }
        text += key.substr(split + 1) + " = " + name + "\n";
    }
    return text;
}

RememberedSources load_remembered_sources(const std::string& path, std::string* complaint) {
    complaint->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            *complaint = std::string("cannot be read (") + std::strerror(errno) + ")";
        return {};
    }
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *complaint = "is not a file; left out";
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *complaint = std::string("cannot be read (") + std::strerror(errno) + ")";
                break;
            }
            if (n == 0)
                break;
            text.append(buffer, size_t(n));
            if (text.size() > kMostFileBytes) {
                *complaint = "is larger than 64 KiB; left out";
                break;
            }
        }
    }
    ::close(fd);
    if (!complaint->empty())
        return {};
    return parse_remembered_sources(text, complaint);
}

bool save_remembered_sources(const std::string& path, const RememberedSources& r,
                             std::string* error) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        *error = path + ": not a path";
        return false;
    }
    if (!make_folder(path.substr(0, slash), error))
        return false;
    const std::string file = followed_links(path);
    std::string temporary = file.substr(0, file.rfind('/')) + "/.sources.conf.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = remembered_sources_text(r);
    bool ok = fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    const int saved = errno;
    ok = ::close(fd) == 0 && ok;
    ok = ok && rename(temporary.c_str(), file.c_str()) == 0;
    if (!ok) {
        *error = path + ": " + std::strerror(errno != 0 ? errno : saved);
        unlink(temporary.c_str());
    }
    return ok;
}

std::string source_list_text(const std::string& system, const std::vector<SourceInfo>& sources,
                             const std::string& line_choice, const std::string& mic_choice) {
    struct Row {
        std::string name, description, inputs;
    };
    std::vector<Row> rows;
    bool line_found = line_choice.empty(), mic_found = mic_choice.empty();
    auto inputs = [](bool line, bool line_chosen, bool mic, bool mic_chosen) {
        std::string s;
        if (line)
            s = line_chosen ? "line (chosen)" : "line (default)";
        if (mic)
            s += std::string(s.empty() ? "" : ", ") +
                 (mic_chosen ? "microphone (chosen)" : "microphone (default)");
        return s;
    };
    for (const SourceInfo& s : sources) {
        const bool line = line_choice.empty() ? s.default_line : s.name == line_choice;
        const bool mic = mic_choice.empty() ? s.default_mic : s.name == mic_choice;
        line_found = line_found || s.name == line_choice;
        mic_found = mic_found || s.name == mic_choice;
        rows.push_back(
            {s.name, s.description, inputs(line, !line_choice.empty(), mic, !mic_choice.empty())});
    }
    if (!line_found && line_choice == mic_choice) {
        rows.push_back({line_choice, "(not there)", inputs(true, true, true, true)});
        mic_found = true;
    } else if (!line_found) {
        rows.push_back({line_choice, "(not there)", inputs(true, true, false, false)});
    }
    if (!mic_found)
        rows.push_back({mic_choice, "(not there)", inputs(false, false, true, true)});
    // Columns are counted as the terminal shows them: a server's descriptions are in the
    // user's language ("Audio interne Stéréo analogique").
    size_t name_width = 0, description_width = 0;
    for (Row& row : rows) {
        // Any client of the server may name or describe a source: it is printed without
        // the control characters that would command the terminal.
        row.name = printable_text(row.name);
        row.description = printable_text(row.description);
        name_width = std::max(name_width, text_columns(row.name));
        description_width = std::max(description_width, text_columns(row.description));
    }
    std::string text = "Sources of " + system +
                       " (the names --line-source and --mic-source take), and what records "
                       "them:\n";
    if (rows.empty())
        text += "  (none)\n";
    for (const Row& row : rows) {
        std::string line = "  " + row.name +
                           std::string(name_width - text_columns(row.name) + 2, ' ') +
                           row.description;
        if (!row.inputs.empty())
            line += std::string(description_width - text_columns(row.description) + 2, ' ') +
                    row.inputs;
        text += line + "\n";
    }
    return text;
}

int step_source(const std::vector<SourceInfo>& sources, pc::CardInput input,
                const std::string& current, int direction) {
    std::vector<int> round{-1};  // the default first
    int defaults = 0, the_default = -1;
    for (int i = 0; i < int(sources.size()); ++i) {
        const SourceInfo& s = sources[size_t(i)];
        if (input == pc::kCardLine ? s.default_line : s.default_mic) {
            ++defaults;
            the_default = i;
        }
    }
    int at = 0;
    for (int i = 0; i < int(sources.size()); ++i) {
        if (defaults == 1 && i == the_default && sources[size_t(i)].name != current)
            continue;
        if (!current.empty() && sources[size_t(i)].name == current)
            at = int(round.size());
        round.push_back(i);
    }
    const int count = int(round.size());
    return round[size_t(((at + (direction < 0 ? -1 : 1)) % count + count) % count)];
}

#include "disk/udisks_open.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace tallowin {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kManager = "org.freedesktop.UDisks2.Manager";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kLoop = "org.freedesktop.UDisks2.Loop";
// A plain call; one that polkit's prompt may hold up waits for the user.
constexpr uint64_t kCallMicroseconds = 10'000'000;
constexpr uint64_t kPromptMicroseconds = 120'000'000;

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageCloser {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;
using Message = std::unique_ptr<sd_bus_message, MessageCloser>;

struct Error {
    sd_bus_error error{nullptr, nullptr, 0};  // SD_BUS_ERROR_NULL, a C compound literal
    ~Error() { sd_bus_error_free(&error); }
};

bool service_missing(const sd_bus_error& error) {
    return sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
           sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
           sd_bus_error_has_name(&error, "org.freedesktop.DBus.Error.Spawn.ServiceNotFound");
}

// "MESSAGE (NAME)", the reason a refusal is logged with.
std::string answer_text(const sd_bus_error& error, int code) {
    std::string text = error.message ? error.message : std::strerror(code < 0 ? -code : code);
    if (error.name) text += std::string(" (") + error.name + ")";
    return text;
}

int refusal_code(const sd_bus_error& error) {
    const char* name = error.name ? error.name : "";
    if (std::strstr(name, "NotAuthorized") || sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED) ||
        sd_bus_error_has_name(&error, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED))
        return EACCES;
    if (error.message && (std::strstr(error.message, "Read-only") || std::strstr(error.message, "read-only")))
        return EROFS;
    if (service_missing(error)) return ENOENT;
    return EIO;
}

Bus system_bus(std::string& reason) {
    sd_bus* bus = nullptr;
    if (const int r = sd_bus_open_system(&bus); r < 0) {
        reason = std::string("UDisks2 cannot be asked: no system bus (") + std::strerror(-r) + ")";
        return nullptr;
    }
    return Bus(bus);
}

// The UDisks2 object of a device node, or empty with the reason.
std::string block_object(sd_bus* bus, const std::string& device, UdisksOpen& answer) {
    Error error;
    sd_bus_message* raw = nullptr;
    const int r = sd_bus_call_method(bus, kService, kManagerPath, kManager, "ResolveDevice", &error.error, &raw,
                                     "a{sv}a{sv}", 1, "path", "s", device.c_str(), 0);
    Message reply(raw);
    if (r < 0) {
        answer.service_missing = service_missing(error.error);
        answer.error = answer.service_missing ? ENOENT : refusal_code(error.error);
        answer.reason = answer.service_missing ? "UDisks2 is not running on the system bus" : answer_text(error.error, r);
        return {};
    }
    const char* object = nullptr;
    if (sd_bus_message_enter_container(reply.get(), 'a', "o") > 0 && sd_bus_message_read(reply.get(), "o", &object) > 0 &&
        object)
        return object;
    answer.error = ENOENT;
    answer.reason = "UDisks2 knows no block device " + device;
    return {};
}

// ---- reading GetManagedObjects ----

struct Properties {
    std::map<std::string, std::string> text;                 // s and o values, and ay as a string
    std::map<std::string, uint64_t> number;                  // t values
    std::map<std::string, bool> flag;                        // b values
    std::map<std::string, std::vector<std::string>> texts;   // aay values
};

// An "ay" holding a NUL-terminated path.
bool read_byte_string(sd_bus_message* message, std::string& out) {
    const void* data = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_read_array(message, 'y', &data, &size) < 0) return false;
    out.assign(static_cast<const char*>(data), size);
    if (const auto end = out.find('\0'); end != std::string::npos) out.resize(end);
    return true;
}

// One a{sv}: the kinds of value the drive list uses; every other one skipped.
bool read_properties(sd_bus_message* message, Properties& out) {
    if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return false;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0 || sd_bus_message_peek_type(message, nullptr, &contents) < 0 ||
            !contents || sd_bus_message_enter_container(message, 'v', contents) < 0)
            return false;
        const std::string type = contents;
        int r = 0;
        if (type == "s" || type == "o") {
            const char* value = nullptr;
            r = sd_bus_message_read_basic(message, type[0], &value);
            if (r > 0 && value) out.text[key] = value;
        } else if (type == "t") {
            uint64_t value = 0;
            r = sd_bus_message_read_basic(message, 't', &value);
            if (r > 0) out.number[key] = value;
        } else if (type == "b") {
            int value = 0;
            r = sd_bus_message_read_basic(message, 'b', &value);
            if (r > 0) out.flag[key] = value != 0;
        } else if (type == "ay") {
            std::string value;
            r = read_byte_string(message, value) ? 1 : -1;
            if (r > 0) out.text[key] = value;
        } else if (type == "aay") {
            r = sd_bus_message_enter_container(message, 'a', "ay");
            std::vector<std::string> values;
            std::string value;
            while (r >= 0 && !sd_bus_message_at_end(message, false) && read_byte_string(message, value))
                values.push_back(value);
            if (r >= 0) r = sd_bus_message_exit_container(message);
            if (r >= 0) out.texts[key] = std::move(values);
        } else {
            r = sd_bus_message_skip(message, contents);
        }
        if (r < 0 || sd_bus_message_exit_container(message) < 0 || sd_bus_message_exit_container(message) < 0) return false;
    }
    return sd_bus_message_exit_container(message) >= 0;
}

using Interfaces = std::map<std::string, Properties>;

bool read_objects(sd_bus_message* message, std::vector<std::pair<std::string, Interfaces>>& out) {
    if (sd_bus_message_enter_container(message, 'a', "{oa{sa{sv}}}") < 0) return false;
    while (sd_bus_message_enter_container(message, 'e', "oa{sa{sv}}") > 0) {
        const char* object = nullptr;
        if (sd_bus_message_read(message, "o", &object) < 0 || !object ||
            sd_bus_message_enter_container(message, 'a', "{sa{sv}}") < 0)
            return false;
        Interfaces interfaces;
        while (sd_bus_message_enter_container(message, 'e', "sa{sv}") > 0) {
            const char* name = nullptr;
            if (sd_bus_message_read(message, "s", &name) < 0 || !name || !read_properties(message, interfaces[name]) ||
                sd_bus_message_exit_container(message) < 0)
                return false;
        }
        if (sd_bus_message_exit_container(message) < 0 || sd_bus_message_exit_container(message) < 0) return false;
        out.emplace_back(object, std::move(interfaces));
    }
    return sd_bus_message_exit_container(message) >= 0;
}

template <typename Map>
auto value_or(const Map& map, const std::string& key, typename Map::mapped_type fallback) {
    const auto found = map.find(key);
    return found == map.end() ? fallback : found->second;
}

}  // namespace

UdisksOpen udisks_open_device(const std::string& device, bool for_write, bool interactive) {
    UdisksOpen answer;
    const Bus bus = system_bus(answer.reason);
    if (!bus) {
        answer.error = ENOENT;
        answer.service_missing = true;
        return answer;
    }
    const std::string object = block_object(bus.get(), device, answer);
    if (object.empty()) return answer;

    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus.get(), &raw, kService, object.c_str(), kBlock,
                                           for_write ? "OpenForRestore" : "OpenForBackup");
    Message call(raw);
    if (r >= 0) r = sd_bus_message_set_allow_interactive_authorization(call.get(), interactive);
    if (r >= 0) r = sd_bus_message_append(call.get(), "a{sv}", 1, "auth.no_user_interaction", "b", !interactive);
    if (r < 0) {
        answer.error = EIO;
        answer.reason = std::string("the request to UDisks2 cannot be made: ") + std::strerror(-r);
        return answer;
    }
    Error error;
    raw = nullptr;
    r = sd_bus_call(bus.get(), call.get(), interactive ? kPromptMicroseconds : kCallMicroseconds, &error.error, &raw);
    Message reply(raw);
    if (r < 0) {
        answer.service_missing = service_missing(error.error);
        answer.error = refusal_code(error.error);
        answer.reason = answer_text(error.error, r);
        return answer;
    }
    int fd = -1;
    if (sd_bus_message_read(reply.get(), "h", &fd) < 0 || fd < 0) {
        answer.error = EIO;
        answer.reason = "UDisks2 answered without a descriptor";
        return answer;
    }
    // The descriptor belongs to the reply: keep a copy of our own.
    answer.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (answer.fd < 0) {
        answer.error = errno;
        answer.reason = std::strerror(errno);
    }
    return answer;
}

std::optional<std::vector<UdisksBlock>> udisks_blocks() {
    std::string reason;
    const Bus bus = system_bus(reason);
    if (!bus) return std::nullopt;
    Error error;
    sd_bus_message* raw = nullptr;
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &call, kService, "/org/freedesktop/UDisks2",
                                       "org.freedesktop.DBus.ObjectManager", "GetManagedObjects") < 0)
        return std::nullopt;
    Message request(call);
    // Never start the service for a listing: where it does not run, the list comes from sysfs.
    sd_bus_message_set_auto_start(call, false);
    if (sd_bus_call(bus.get(), call, kCallMicroseconds, &error.error, &raw) < 0) return std::nullopt;
    Message reply(raw);
    std::vector<std::pair<std::string, Interfaces>> objects;
    if (!read_objects(reply.get(), objects)) return std::nullopt;

    std::map<std::string, const Properties*> drives;
    for (const auto& [object, interfaces] : objects)
        if (const auto found = interfaces.find(kDrive); found != interfaces.end()) drives[object] = &found->second;

    std::vector<UdisksBlock> blocks;
    for (const auto& [object, interfaces] : objects) {
        const auto block = interfaces.find(kBlock);
        if (block == interfaces.end()) continue;
        const Properties& p = block->second;
        UdisksBlock entry;
        entry.device = value_or(p.text, "PreferredDevice", "");
        if (entry.device.empty() || entry.device.rfind("/dev/disk/", 0) == 0) entry.device = value_or(p.text, "Device", "");
        entry.size = static_cast<int64_t>(value_or(p.number, "Size", 0));
        entry.id_type = value_or(p.text, "IdType", "");
        entry.id_version = value_or(p.text, "IdVersion", "");
        entry.id_label = value_or(p.text, "IdLabel", "");
        entry.read_only = value_or(p.flag, "ReadOnly", false);
        entry.hint_ignore = value_or(p.flag, "HintIgnore", false);
        if (const auto fs = interfaces.find(kFilesystem); fs != interfaces.end())
            entry.mount_points = value_or(fs->second.texts, "MountPoints", {});
        if (const auto loop = interfaces.find(kLoop); loop != interfaces.end())
            entry.backing_file = value_or(loop->second.text, "BackingFile", "");
        if (const auto drive = drives.find(value_or(p.text, "Drive", "/")); drive != drives.end()) {
            const Properties& d = *drive->second;
            entry.drive_vendor = value_or(d.text, "Vendor", "");
            entry.drive_model = value_or(d.text, "Model", "");
            entry.media = value_or(d.text, "Media", "");
            entry.connection_bus = value_or(d.text, "ConnectionBus", "");
            entry.removable = value_or(d.flag, "Removable", false) || value_or(d.flag, "MediaRemovable", false);
        }
        if (!entry.device.empty()) blocks.push_back(std::move(entry));
    }
    return blocks;
}

}  // namespace tallowin

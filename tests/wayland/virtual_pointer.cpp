// A mouse plugged into a wlroots compositor (sway) through its virtual pointer
// protocol, so that a test moves and clicks as a person would: the compositor
// treats it like any other pointer device and sends the client ordinary
// enter, motion and button events.
//
// Says "ok" once the pointer is plugged in; then reads commands from standard
// input, one a line, and answers each with "ok" once the compositor has taken
// it:
//   move X Y      to layout position X, Y (within the extent given at start)
//   press         left button down
//   release       left button up
// Usage: virtual_pointer WIDTH HEIGHT  (the layout's extent, e.g. 800 600)

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

#include <wayland-client.h>

namespace {

// The interfaces of wlr-virtual-pointer-unstable-v1, version 1, written out as
// wayland-scanner would generate them: the protocol's XML is not packaged.
extern const wl_interface virtual_pointer_interface;

const wl_interface* const no_types[5] = {};
const wl_interface* const create_types[2] = {&wl_seat_interface, &virtual_pointer_interface};

const wl_message manager_requests[] = {
    {"create_virtual_pointer", "?on", const_cast<const wl_interface**>(create_types)},
    {"destroy", "", const_cast<const wl_interface**>(no_types)},
};
const wl_interface manager_interface = {"zwlr_virtual_pointer_manager_v1", 1, 2, manager_requests, 0, nullptr};

const wl_message pointer_requests[] = {
    {"motion", "uff", const_cast<const wl_interface**>(no_types)},
    {"motion_absolute", "uuuuu", const_cast<const wl_interface**>(no_types)},
    {"button", "uuu", const_cast<const wl_interface**>(no_types)},
    {"axis", "uuf", const_cast<const wl_interface**>(no_types)},
    {"frame", "", const_cast<const wl_interface**>(no_types)},
    {"axis_source", "u", const_cast<const wl_interface**>(no_types)},
    {"axis_stop", "uu", const_cast<const wl_interface**>(no_types)},
    {"axis_discrete", "uufi", const_cast<const wl_interface**>(no_types)},
    {"destroy", "", const_cast<const wl_interface**>(no_types)},
};
const wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, nullptr};

enum : std::uint32_t { kMotionAbsolute = 1, kButton = 2, kFrame = 4 };
constexpr std::uint32_t kLeftButton = 0x110;   // BTN_LEFT of linux/input-event-codes.h

wl_seat* seat = nullptr;
wl_proxy* manager = nullptr;

void Global(void*, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
{
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
        seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, manager_interface.name) == 0)
        manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, 1));
}

void GlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener registry_listener = {Global, GlobalRemove};

std::uint32_t Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));

    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_pointer: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, nullptr);
    wl_display_roundtrip(display);
    if (!seat || !manager) {
        std::fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointer\n");
        return 1;
    }
    auto* pointer = reinterpret_cast<wl_proxy*>(
        wl_proxy_marshal_constructor(manager, 0, &virtual_pointer_interface, seat, nullptr));
    wl_display_roundtrip(display);
    std::cout << "ok" << std::endl;

    std::string command;
    while (std::cin >> command) {
        if (command == "move") {
            std::uint32_t x = 0, y = 0;
            std::cin >> x >> y;
            wl_proxy_marshal(pointer, kMotionAbsolute, Now(), x, y, width, height);
        } else if (command == "press" || command == "release") {
            wl_proxy_marshal(pointer, kButton, Now(), kLeftButton, std::uint32_t{command == "press" ? 1U : 0U});
        } else {
            std::fprintf(stderr, "virtual_pointer: unknown command %s\n", command.c_str());
            return 2;
        }
        wl_proxy_marshal(pointer, kFrame);
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "virtual_pointer: the compositor went away\n");
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    wl_display_disconnect(display);
    return 0;
}

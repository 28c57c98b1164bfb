#include "sim/bench.h"

#include "platform/benchio.h"
#include "platform/portnames.h"
#include "sim/serialline.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sim {

using std::chrono::milliseconds;

namespace {

constexpr milliseconds TickPeriod{10};
constexpr std::size_t ReadChunk = 4096;

std::string SystemText(int error) {
    return platform::ErrorText(error).toStdString();
}

// The words "hands on [<ms>]" or "hands off": the hands' moment, or nullopt for off. Nothing
// for bad words.
std::optional<std::optional<milliseconds>> HandsMoment(const std::vector<std::string> &words) {
    if (words.size() == 2 && words[1] == "off")
        return std::optional<milliseconds>();
    if (words.size() < 2 || words.size() > 3 || words[1] != "on")
        return std::nullopt;
    if (words.size() == 2)
        return std::optional<milliseconds>(DefaultHandsMoment);
    int ms = 0;
    const std::string &text = words[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (error != std::errc() || end != text.data() + text.size() || ms < 0)
        return std::nullopt;
    return std::optional<milliseconds>(milliseconds(ms));
}

// Pending output of a TCP endpoint: written as soon as the connection takes it.
struct Output {
    std::string Bytes;

    void Append(std::string_view bytes) { Bytes.append(bytes); }

    // Writes what the connection takes now; false when it has failed.
    bool Flush(int handle) {
        if (Bytes.empty())
            return true;
        const platform::TransferResult put = platform::WriteSome(handle, Bytes);
        Bytes.erase(0, put.Count);
        return put.Error == 0 || put.Error == EAGAIN;
    }
};

struct SerialPortState final : PortLink {
    PortConfig Config;
    Device *Target = nullptr;
    QString LinkPath;
    platform::PtyMaster Pty;
    bool Plugged = false;
    SerialLine Line;

    explicit SerialPortState(const bool &pacing)
        : Line([this, &pacing] { return pacing ? Target->BaudRate(*this) : 0; },
               [this] { return Pty.HostFlowControl(); }) {}

    void Send(std::string_view bytes) override { Line.FromDevice(bytes); }
    std::string Name() const override { return Config.Name; }
    Clock::time_point Now() const override { return Line.Now(); }
};

struct TcpState final : PortLink {
    TcpConfig Config;
    Device *Target = nullptr;
    std::string Address = "127.0.0.1";
    int Listener = -1;
    int Connection = -1;
    std::uint16_t Port = 0;
    Output Out;

    ~TcpState() override {
        platform::CloseHandle(Connection);
        platform::CloseHandle(Listener);
    }
    void Send(std::string_view bytes) override {
        if (Connection >= 0)
            Out.Append(bytes);
    }
    std::string Name() const override { return "tcp" + std::to_string(Port); }
};

// The network interface of a device: a listener wherever the device says it listens now.
struct NetworkState {
    std::string Device;
    sim::Device *Target = nullptr;
    std::optional<NetworkEndpoint> Wanted; // what the device asked for at the last look
    std::unique_ptr<TcpState> Port;        // where the bench listens for it; none on failure
};

struct ControlClient {
    int Handle = -1;
    std::string In;
    std::string Out;
};

} // namespace

struct Bench::State {
    BenchSetup Setup;
    BenchOptions Options;
    const DeviceRegistry &Registry;
    QString Folder;

    mutable std::recursive_mutex Lock; // everything below, and every call into a device
    std::map<std::string, std::unique_ptr<Device>> Devices;
    std::vector<std::unique_ptr<SerialPortState>> Serial;
    std::vector<std::unique_ptr<TcpState>> Tcp;
    std::vector<NetworkState> Networks;
    std::vector<ControlClient> Clients;
    int ControlListener = -1;
    bool Pacing = true;

    platform::WakeEvent Wake;
    std::thread Thread;
    std::atomic<bool> Stopping = false;
    std::atomic<bool> Quit = false;

    State(BenchSetup setup, BenchOptions options, const DeviceRegistry &registry)
        : Setup(std::move(setup))
        , Options(std::move(options))
        , Registry(registry)
        , Folder(Options.Folder.isEmpty() ? platform::BenchFolder() : Options.Folder)
        , Pacing(Options.Pacing) {}

    QString ControlPath() const { return QDir(Folder).filePath(QStringLiteral("control")); }

    void Publish();
    void Unpublish();
    void Plug(SerialPortState &port);
    void Unplug(SerialPortState &port);
    void Run();
    void Serve(std::vector<platform::PollEntry> &entries);
    // Takes what the host wrote onto the port's line.
    void ReceiveSerial(SerialPortState &port, Clock::time_point now);
    // Hands the device the host's bytes that have come across the line by now.
    void DeliverSerial(SerialPortState &port, Clock::time_point now);
    void ReceiveTcp(TcpState &port, bool listenerReady, bool connectionReady);
    // Every TCP endpoint: the setup's and the network interfaces' current ones.
    std::vector<TcpState *> AllTcp() const;
    // Moves the network listeners to where the devices listen now; returns the first failure.
    std::string FollowNetworks(Clock::time_point now);
    // Plugs the device's serial ports and unplugs every other, or plugs all for "all".
    void Connect(const std::string &device);
    void ServeClient(ControlClient &client);
    // Lets out what is due; returns when the next paced bytes are due (now + TickPeriod at the
    // latest).
    Clock::time_point FlushOutputs(Clock::time_point now);
    std::string ExecuteLocked(std::string_view line);
    SerialPortState *FindSerial(const std::string &name);
    // Runs a call into a device, reporting what it throws instead of ending the bench.
    template <typename F>
    void Guarded(const std::string &device, F &&call);
};

template <typename F>
void Bench::State::Guarded(const std::string &device, F &&call) {
    try {
        call();
    } catch (const std::exception &e) {
        std::cerr << "kalibra-bench: " << device << ": " << e.what() << std::endl;
    }
}

Bench::Bench(BenchSetup setup, BenchOptions options, const DeviceRegistry &registry)
    : FState(std::make_unique<State>(std::move(setup), std::move(options), registry)) {}

Bench::~Bench() {
    Stop();
}

void Bench::Start() {
    State &s = *FState;
    if (s.Thread.joinable())
        return;
    if (!QDir().mkpath(s.Folder))
        throw std::runtime_error("cannot create " + s.Folder.toStdString());
    if (const int other = platform::ConnectLocal(s.ControlPath()); other >= 0) {
        platform::CloseHandle(other);
        throw std::runtime_error("another bench runs in " + s.Folder.toStdString());
    }
    for (const DeviceConfig &config : s.Setup.Devices)
        s.Devices[config.Name] = s.Registry.Create(config);
    if (s.Options.HandsFree)
        for (const auto &[name, device] : s.Devices)
            device->HandsFree(s.Options.HandsFree);
    try {
        s.Publish();
    } catch (...) {
        s.Unpublish();
        throw;
    }
    s.Stopping = false;
    s.Quit = false;
    s.Thread = std::thread([&s] { s.Run(); });
}

void Bench::Stop() {
    State &s = *FState;
    if (s.Thread.joinable()) {
        s.Stopping = true;
        s.Wake.Wake();
        s.Thread.join();
    }
    const std::lock_guard guard(s.Lock);
    s.Unpublish();
}

bool Bench::QuitRequested() const {
    return FState->Quit;
}

void Bench::State::Publish() {
    // Leftovers of a bench that did not end cleanly.
    const QDir folder(Folder);
    for (const QString &stale :
         folder.entryList({QStringLiteral("ttyBENCH*")}, QDir::Files | QDir::System))
        platform::RemoveFile(folder.filePath(stale));
    for (size_t index = 0; index < Setup.Ports.size(); ++index) {
        auto port = std::make_unique<SerialPortState>(Pacing);
        port->Config = Setup.Ports[index];
        port->Line.SetAdapter(port->Config.Adapter);
        port->Target = Devices.at(port->Config.Device).get();
        if (port->Config.Description.empty())
            port->Config.Description = port->Target->Description();
        port->LinkPath = folder.filePath(platform::BenchPortName(static_cast<int>(index)));
        QFile info(port->LinkPath + QStringLiteral(".port"));
        if (!info.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write " + info.fileName().toStdString());
        info.write(("name=" + port->Config.Name + "\nkind=" + port->Config.Kind + "\ndevice=" +
                    port->Config.Device + "\ndescription=" + port->Config.Description + "\n")
                       .c_str());
        Plug(*port);
        port->Target->Attached(*port);
        Serial.push_back(std::move(port));
    }
    for (const TcpConfig &config : Setup.Tcp) {
        auto port = std::make_unique<TcpState>();
        port->Config = config;
        port->Target = Devices.at(config.Device).get();
        if (const int error = platform::ListenTcp(config.Port, port->Listener); error != 0)
            throw std::runtime_error("TCP port " + std::to_string(config.Port) + ": " +
                                     SystemText(error));
        port->Port = platform::BoundPort(port->Listener);
        port->Target->Attached(*port);
        Tcp.push_back(std::move(port));
    }
    for (const auto &[name, device] : Devices)
        Networks.push_back({name, device.get(), std::nullopt, nullptr});
    if (const std::string failure = FollowNetworks(Clock::now()); !failure.empty())
        throw std::runtime_error(failure);
    if (const int error = platform::ListenLocal(ControlPath(), ControlListener); error != 0)
        throw std::runtime_error(ControlPath().toStdString() + ": " + SystemText(error));
}

void Bench::State::Unpublish() {
    for (const auto &port : Serial) {
        Unplug(*port);
        platform::RemoveFile(port->LinkPath + QStringLiteral(".port"));
    }
    Serial.clear();
    Tcp.clear();
    Networks.clear();
    for (const ControlClient &client : Clients)
        platform::CloseHandle(client.Handle);
    Clients.clear();
    if (ControlListener >= 0) {
        platform::CloseHandle(ControlListener);
        ControlListener = -1;
        platform::RemoveFile(ControlPath());
    }
    Devices.clear();
}

void Bench::State::Plug(SerialPortState &port) {
    if (port.Plugged)
        return;
    if (const int error = port.Pty.Open(); error != 0)
        throw std::runtime_error("pseudo-terminal: " + SystemText(error));
    if (const int error = platform::MakeSymlink(port.Pty.HostPath(), port.LinkPath); error != 0) {
        port.Pty.Close();
        throw std::runtime_error(port.LinkPath.toStdString() + ": " + SystemText(error));
    }
    port.Plugged = true;
}

void Bench::State::Unplug(SerialPortState &port) {
    if (!port.Plugged)
        return;
    platform::RemoveFile(port.LinkPath);
    port.Pty.Close();
    port.Line.Clear();
    port.Plugged = false;
}

void Bench::State::Run() {
    // Paced bytes are due to the microsecond; the waits for them must not end much later.
    platform::UsePreciseTimers();
    std::vector<platform::PollEntry> entries;
    while (!Stopping && !Quit) {
        entries.clear();
        Clock::time_point wake;
        {
            const std::lock_guard guard(Lock);
            wake = FlushOutputs(Clock::now());
            entries.push_back({Wake.Handle()});
            entries.push_back({ControlListener});
            for (const ControlClient &client : Clients)
                entries.push_back({client.Handle, !client.Out.empty()});
            for (const auto &port : Serial) {
                if (port->Plugged)
                    entries.push_back({port->Pty.Handle(), port->Line.Blocked()});
            }
            for (TcpState *port : AllTcp()) {
                entries.push_back({port->Listener});
                if (port->Connection >= 0)
                    entries.push_back({port->Connection, !port->Out.Bytes.empty()});
            }
        }
        platform::Poll(entries, wake - Clock::now());
        if (entries[0].Readable)
            Wake.Clear();
        const std::lock_guard guard(Lock);
        Serve(entries);
    }
    // Replies to the last commands, "quit" among them, still go out.
    const std::lock_guard guard(Lock);
    for (ControlClient &client : Clients)
        platform::WriteSome(client.Handle, client.Out);
}

void Bench::State::Serve(std::vector<platform::PollEntry> &entries) {
    // Entries were built from the same lists; a command run meanwhile may have changed them, in
    // which case this round only ticks and the next one polls the new set.
    const auto readable = [&](int handle) {
        for (const platform::PollEntry &entry : entries) {
            if (entry.Handle == handle)
                return entry.Readable;
        }
        return false;
    };
    if (readable(ControlListener)) {
        for (int handle = platform::Accept(ControlListener); handle >= 0;
             handle = platform::Accept(ControlListener))
            Clients.push_back({handle, {}, {}});
    }
    for (ControlClient &client : Clients) {
        if (readable(client.Handle) || !client.Out.empty())
            ServeClient(client);
    }
    std::erase_if(Clients, [](const ControlClient &client) { return client.Handle < 0; });
    const Clock::time_point arrived = Clock::now();
    for (const auto &port : Serial) {
        if (port->Plugged && readable(port->Pty.Handle()))
            ReceiveSerial(*port, arrived);
        DeliverSerial(*port, arrived);
    }
    for (TcpState *port : AllTcp())
        ReceiveTcp(*port, readable(port->Listener),
                   port->Connection >= 0 && readable(port->Connection));
    const Clock::time_point now = Clock::now();
    for (const auto &[name, device] : Devices)
        Guarded(name, [&] { device->Tick(now); });
    FollowNetworks(now);
    FlushOutputs(now);
}

void Bench::State::ReceiveSerial(SerialPortState &port, Clock::time_point now) {
    char buffer[ReadChunk];
    for (;;) {
        const platform::TransferResult got =
            platform::ReadSome(port.Pty.Handle(), buffer, sizeof buffer);
        if (got.Count == 0)
            return;
        // Bytes sent at another rate than the device listens at are noise to it.
        const auto lineRate = static_cast<int>(port.Pty.BaudRate());
        Guarded(port.Config.Device, [&] { port.Target->LineRate(port, lineRate); });
        if (lineRate != port.Target->BaudRate(port))
            continue;
        port.Line.FromHost(std::string_view(buffer, got.Count), now);
    }
}

void Bench::State::DeliverSerial(SerialPortState &port, Clock::time_point now) {
    port.Line.DeliverToDevice(now, [&](char byte) {
        Guarded(port.Config.Device,
                [&] { port.Target->Receive(port, std::string_view(&byte, 1)); });
    });
}

void Bench::State::ReceiveTcp(TcpState &port, bool listenerReady, bool connectionReady) {
    // The connection first: a host that closed it and connects again at once is not refused
    // for a connection that has ended already.
    if (port.Connection >= 0 && (connectionReady || listenerReady)) {
        char buffer[ReadChunk];
        for (;;) {
            const platform::TransferResult got =
                platform::ReadSome(port.Connection, buffer, sizeof buffer);
            if (got.Count > 0) {
                Guarded(port.Config.Device,
                        [&] { port.Target->Receive(port, std::string_view(buffer, got.Count)); });
                continue;
            }
            if (got.Error != EAGAIN && got.Error != EINTR) {
                platform::CloseHandle(port.Connection);
                port.Connection = -1;
                port.Out = Output{};
            }
            break;
        }
    }
    if (!listenerReady)
        return;
    for (int handle = platform::Accept(port.Listener); handle >= 0;
         handle = platform::Accept(port.Listener)) {
        // One host at a time, as a device serves one TCP connection.
        if (port.Connection >= 0) {
            platform::CloseHandle(handle);
            continue;
        }
        port.Connection = handle;
        port.Out = Output{};
    }
}

std::vector<TcpState *> Bench::State::AllTcp() const {
    std::vector<TcpState *> all;
    for (const auto &port : Tcp)
        all.push_back(port.get());
    for (const NetworkState &network : Networks) {
        if (network.Port)
            all.push_back(network.Port.get());
    }
    return all;
}

std::string Bench::State::FollowNetworks(Clock::time_point now) {
    std::string firstFailure;
    for (NetworkState &network : Networks) {
        std::optional<NetworkEndpoint> wanted;
        Guarded(network.Device, [&] { wanted = network.Target->Network(now); });
        if (wanted == network.Wanted)
            continue;
        network.Wanted = wanted;
        // The device now names the port the bench chose for it.
        if (wanted && network.Port && wanted->Address == network.Port->Address &&
            wanted->Port == network.Port->Port)
            continue;
        network.Port.reset();
        if (!wanted)
            continue;
        auto port = std::make_unique<TcpState>();
        port->Config = {wanted->Port, network.Device};
        port->Target = network.Target;
        port->Address = wanted->Address;
        if (const int error = platform::ListenTcp(wanted->Address, wanted->Port, port->Listener);
            error != 0) {
            const std::string failure = network.Device + ": cannot listen on " + wanted->Address +
                                        ":" + std::to_string(wanted->Port) + ": " +
                                        SystemText(error);
            std::cerr << "kalibra-bench: " << failure << std::endl;
            if (firstFailure.empty())
                firstFailure = failure;
            continue;
        }
        port->Port = platform::BoundPort(port->Listener);
        if (wanted->Port == 0)
            Guarded(network.Device, [&] { network.Target->NetworkBound(port->Port); });
        network.Port = std::move(port);
    }
    return firstFailure;
}

void Bench::State::Connect(const std::string &device) {
    if (device != "all" && Devices.count(device) == 0)
        throw std::runtime_error("connect <device>|all: no device \"" + device + "\"");
    for (const auto &port : Serial) {
        if (device == "all" || port->Config.Device == device)
            Plug(*port);
        else
            Unplug(*port);
    }
}

void Bench::State::ServeClient(ControlClient &client) {
    char buffer[ReadChunk];
    bool closed = false;
    for (;;) {
        const platform::TransferResult got =
            platform::ReadSome(client.Handle, buffer, sizeof buffer);
        if (got.Count == 0) {
            closed = got.Error != EAGAIN && got.Error != EINTR;
            break;
        }
        client.In.append(buffer, got.Count);
    }
    for (size_t end = client.In.find('\n'); end != std::string::npos; end = client.In.find('\n')) {
        const std::string line = client.In.substr(0, end);
        client.In.erase(0, end + 1);
        client.Out += ExecuteLocked(line) + "\n";
    }
    const platform::TransferResult put = platform::WriteSome(client.Handle, client.Out);
    client.Out.erase(0, put.Count);
    if (closed || (put.Error != 0 && put.Error != EAGAIN)) {
        platform::CloseHandle(client.Handle);
        client.Handle = -1;
    }
}

Clock::time_point Bench::State::FlushOutputs(Clock::time_point now) {
    Clock::time_point wake = now + TickPeriod;
    for (const auto &port : Serial) {
        if (!port->Plugged)
            continue;
        if (const std::string_view ready = port->Line.Ready(now); !ready.empty()) {
            const platform::TransferResult put = platform::WriteSome(port->Pty.Handle(), ready);
            port->Line.Written(put.Count, put.Count < ready.size());
        }
        // A full host side is polled for room instead of woken for on a timer.
        wake = std::min(wake, port->Line.NextWake(now));
    }
    for (TcpState *port : AllTcp()) {
        if (port->Connection >= 0 && !port->Out.Flush(port->Connection)) {
            platform::CloseHandle(port->Connection);
            port->Connection = -1;
            port->Out = Output{};
        }
    }
    return wake;
}

SerialPortState *Bench::State::FindSerial(const std::string &name) {
    for (const auto &port : Serial) {
        if (port->Config.Name == name)
            return port.get();
    }
    return nullptr;
}

std::string Bench::Execute(std::string_view line) {
    std::string reply;
    {
        const std::lock_guard guard(FState->Lock);
        reply = FState->ExecuteLocked(line);
    }
    FState->Wake.Wake();
    return reply;
}

std::string Bench::State::ExecuteLocked(std::string_view line) {
    const std::vector<std::string> words = SplitWords(line);
    if (words.empty())
        return "error: empty command";
    const std::string &command = words[0];
    try {
        if (command == "help")
            return "ok list | unplug <port> | plug <port> | connect <device>|all | "
                   "adapter <port> [on|off] [latency=<ms>] [delay=<ms>] | pacing on|off | "
                   "hands on [<ms>]|off | kinds | quit | <device> <command...>";
        if (command == "list") {
            std::string reply = "ok";
            const char *separator = " ";
            for (const auto &port : Serial) {
                reply += separator + port->Config.Name + " " + port->LinkPath.toStdString() + " " +
                         port->Config.Kind + " " + port->Config.Device +
                         (port->Plugged ? " plugged" : " unplugged");
                separator = "; ";
            }
            for (const TcpState *port : AllTcp()) {
                reply += separator + port->Name() + " " + port->Address + ":" +
                         std::to_string(port->Port) + " tcp " + port->Config.Device;
                separator = "; ";
            }
            return reply;
        }
        if (command == "kinds") {
            std::string reply = "ok";
            for (const auto &[kind, summary] : Registry.Kinds())
                reply += " " + kind;
            return reply;
        }
        if (command == "unplug" || command == "plug") {
            SerialPortState *port = words.size() == 2 ? FindSerial(words[1]) : nullptr;
            if (port == nullptr)
                return "error: " + command + " <port>: a serial port name from list";
            if (command == "plug")
                Plug(*port);
            else
                Unplug(*port);
            return "ok";
        }
        if (command == "connect") {
            if (words.size() != 2)
                return "error: connect <device>|all";
            Connect(words[1]);
            return "ok";
        }
        if (command == "adapter") {
            SerialPortState *port = words.size() >= 2 ? FindSerial(words[1]) : nullptr;
            if (port == nullptr)
                return "error: adapter <port> [on|off] [latency=<ms>] [delay=<ms>]";
            AdapterConfig adapter = port->Line.Adapter();
            for (size_t i = 2; i < words.size(); ++i) {
                if (words[i] == "on" || words[i] == "off")
                    adapter.Enabled = words[i] == "on";
                else if (!adapter.SetOption(words[i]))
                    return "error: adapter <port> [on|off] [latency=<ms>] [delay=<ms>]";
            }
            port->Line.SetAdapter(adapter);
            return "ok " + adapter.Text();
        }
        if (command == "pacing") {
            if (words.size() != 2 || (words[1] != "on" && words[1] != "off"))
                return "error: pacing on|off";
            Pacing = words[1] == "on";
            return "ok";
        }
        if (command == "hands") {
            const auto moment = HandsMoment(words);
            if (!moment)
                return "error: hands on [<ms>]|off";
            for (const auto &[name, device] : Devices)
                device->HandsFree(*moment);
            return "ok";
        }
        if (command == "quit") {
            Quit = true;
            return "ok";
        }
        const auto device = Devices.find(command);
        if (device == Devices.end())
            return "error: unknown command or device \"" + command + "\"";
        return device->second->Control(std::vector<std::string>(words.begin() + 1, words.end()));
    } catch (const std::exception &e) {
        return std::string("error: ") + e.what();
    }
}

std::vector<BenchPort> Bench::Ports() const {
    const std::lock_guard guard(FState->Lock);
    std::vector<BenchPort> ports;
    for (const auto &port : FState->Serial)
        ports.push_back({port->Config.Name, port->Config.Kind, port->Config.Device,
                         port->Config.Description, port->LinkPath, 0, port->Plugged});
    for (const TcpState *port : FState->AllTcp())
        ports.push_back({port->Name(), "tcp", port->Config.Device, port->Target->Description(),
                         QString(), port->Port, true, port->Address});
    return ports;
}

QString Bench::PortPath(const std::string &name) const {
    const std::lock_guard guard(FState->Lock);
    const SerialPortState *port = FState->FindSerial(name);
    return port != nullptr ? port->LinkPath : QString();
}

std::uint16_t Bench::TcpPort(const std::string &device) const {
    const std::lock_guard guard(FState->Lock);
    for (const auto &port : FState->Tcp) {
        if (port->Config.Device == device)
            return port->Port;
    }
    return 0;
}

std::optional<NetworkEndpoint> Bench::Network(const std::string &device) const {
    const std::lock_guard guard(FState->Lock);
    for (const NetworkState &network : FState->Networks) {
        if (network.Device == device && network.Port)
            return NetworkEndpoint{network.Port->Address, network.Port->Port};
    }
    return std::nullopt;
}

QString Bench::Folder() const {
    return FState->Folder;
}

QString Bench::ControlPath() const {
    return FState->ControlPath();
}

void Bench::WithDevice(const std::string &name, const std::function<void(Device &)> &action) {
    const std::lock_guard guard(FState->Lock);
    const auto found = FState->Devices.find(name);
    if (found == FState->Devices.end())
        throw std::runtime_error("no device \"" + name + "\" on the bench");
    action(*found->second);
}

} // namespace sim

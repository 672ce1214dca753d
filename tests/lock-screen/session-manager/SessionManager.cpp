// kestrix-lock-session-manager FILE: the smallest X session manager, for
// the lock screen's tests. It listens on a local ICE socket, writes its
// SESSION_MANAGER address as the first line of FILE, and sends "Die" to
// every client as soon as it has registered, noting "registered" and "die"
// in FILE. It runs until it is killed.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A session manager reduced to one exchange per client. main opens the record, starts listening,
// writes the address and then polls listeners and connections on a single thread. The X libraries
// call the handlers below from inside IceProcessMessages: newClient installs them when a client
// opens the session protocol, and registerClient answers the registration, sends Die and notes
// both steps. The record is the one piece of state the handlers share, so it must be open before
// any connection is accepted.
FILE* record = nullptr;

void note(const char* line)
{
    // Flushed line by line: the process ends by being killed, which would lose whatever still sat
    // in the buffer, and a reader can follow the file while it runs.
    std::fprintf(record, "%s\n", line);
    std::fflush(record);
}

// The previous ID is released unread, so a client that names an old session still gets a new ID.
// The reply has to go out before Die, because the client counts as registered only once it has the
// reply.
Status registerClient(SmsConn connection, SmPointer, char* previousId)
{
    char* id = SmsGenerateClientID(connection);
    // SmsGenerateClientID can return null, and then the fixed ID stands in. The cast is needed
    // because libSM takes a plain char pointer; freeing a null id afterwards does nothing.
    const Status accepted = SmsRegisterClientReply(connection, id != nullptr ? id : const_cast<char*>("kx-1"));
    std::free(id);
    std::free(previousId);
    note("registered");
    SmsDie(connection);
    note("die");
    return accepted;
}

// These requests get no answer: each client is sent Die as soon as it registers, so no save or
// interaction is ever arranged.
void ignoreInteract(SmsConn, SmPointer, int) {}
void ignoreInteractDone(SmsConn, SmPointer, Bool) {}
void ignoreSaveYourself(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void ignoreSaveYourselfDone(SmsConn, SmPointer, Bool) {}
void ignorePhase2(SmsConn, SmPointer) {}
void closeConnection(SmsConn connection, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    // Frees the session connection, so it must come last and the pointer must not be used
    // afterwards.
    SmsCleanUp(connection);
}
// The handler owns what it is given: first each property, then the array that held them. Nothing
// is kept.
void freeProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int index = 0; index < count; ++index) {
        SmFreeProperty(properties[index]);
    }
    std::free(properties);
}
void noProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int index = 0; index < count; ++index) {
        std::free(names[index]);
    }
    std::free(names);
}
// Nothing is ever stored, so the answer is an empty list. It still has to be sent, since the
// client waits for a reply.
void noPropertiesAsked(SmsConn connection, SmPointer) { SmsReturnProperties(connection, 0, nullptr); }

Status newClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    // A handler counts only when its bit is in the mask above, so adding or removing one means
    // changing both places. No client_data is set, and no handler reads its SmPointer.
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = ignoreInteract;
    callbacks->interact_done.callback = ignoreInteractDone;
    callbacks->save_yourself_request.callback = ignoreSaveYourself;
    callbacks->save_yourself_phase2_request.callback = ignorePhase2;
    callbacks->save_yourself_done.callback = ignoreSaveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = freeProperties;
    callbacks->delete_properties.callback = noProperties;
    callbacks->get_properties.callback = noPropertiesAsked;
    return 1;
}

// Says yes whatever the host name. It serves twice: for the session protocol through
// SmsInitialize, and for the ICE connection beneath it through each listener.
Bool acceptAnyone(char*) { return True; }

} // namespace

int main(int argc, char** argv)
{
    // The argument count is tested first, so argv[1] is opened only when it exists. A file that
    // cannot be opened also ends with the usage text and 2; failures in the setup further down
    // return 1.
    if (argc != 2 || (record = std::fopen(argv[1], "w")) == nullptr) {
        std::fprintf(stderr, "usage: kestrix-lock-session-manager FILE\n");
        return 2;
    }
    char error[256] = {};
    if (SmsInitialize("kestrix-test-sm", "1.0", newClient, nullptr, acceptAnyone, sizeof error, error) == 0) {
        std::fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (IceListenForConnections(&count, &listeners, sizeof error, error) == 0 || count == 0) {
        std::fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    // Anyone may connect: the tests' server lives only as long as the test.
    for (int index = 0; index < count; ++index) {
        IceSetHostBasedAuthProc(listeners[index], acceptAnyone);
    }
    char* address = IceComposeNetworkIdList(count, listeners);
    // Connections are accepted only in the loop below, so no note can get into the file ahead of
    // the address.
    std::fprintf(record, "%s\n", address);
    std::fflush(record);
    std::free(address);

    std::vector<IceConn> connections;
    for (;;) {
        std::vector<pollfd> watched;
        for (int index = 0; index < count; ++index) {
            // Listeners fill the first slots and connections follow in vector order: with two
            // listeners, connection 1 is entry 3. The list is built anew each round because
            // connections come and go.
            watched.push_back({IceGetListenConnectionNumber(listeners[index]), POLLIN, 0});
        }
        for (const IceConn connection : connections) {
            watched.push_back({IceConnectionNumber(connection), POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            // An interrupted poll leaves no results worth reading, so the round starts over.
            continue;
        }
        for (int index = 0; index < count; ++index) {
            if ((watched[static_cast<std::size_t>(index)].revents & POLLIN) == 0) {
                continue;
            }
            IceAcceptStatus status = IceAcceptSuccess;
            const IceConn connection = IceAcceptConnection(listeners[index], &status);
            if (connection == nullptr) {
                continue;
            }
            IceConnectStatus state = IceConnectPending;
            // Accepting returns before the ICE handshake is done. Messages are processed here
            // until the state leaves pending, and the other clients wait meanwhile.
            while ((state = IceConnectionStatus(connection)) == IceConnectPending) {
                IceProcessMessages(connection, nullptr, nullptr);
            }
            if (state == IceConnectAccepted) {
                connections.push_back(connection);
            } else {
                IceCloseConnection(connection);
            }
        }
        // The index advances only past a connection that stays; after an erase the next one has
        // moved into the same place.
        for (std::size_t index = 0; index < connections.size();) {
            const pollfd& entry = watched[static_cast<std::size_t>(count) + index];
            if ((entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                IceProcessMessages(connections[index], nullptr, nullptr) == IceProcessMessagesIOError) {
                IceCloseConnection(connections[index]);
                connections.erase(connections.begin() + static_cast<long>(index));
                watched.erase(watched.begin() + count + static_cast<long>(index));
                continue;
            }
            ++index;
        }
    }
}

#pragma once

// The owner of a drag's data (the XdndSelection) on a connection to the display and a thread of its
// own. A drag source answers a target's request for the data from its event loop; a plug-in's loop
// is the host's, and a host whose toolkit holds that loop while it waits for the data (Qt does, for
// up to some seconds) gets no answer in time and refuses the drop. This owner answers at once,
// whatever the message thread is doing. It owns the selection for a window of the drag's source (a
// window of any connection may be named owner; the requests come to the connection that named it),
// so that to the target nothing differs from a source that serves its own data.

#include <memory>
#include <string>

class PluginX11DragSelectionOwner
{
public:
    /** Connects to the display of that name, makes `window` the owner of XdndSelection for this
        connection and serves `data` as `type` until the object goes; nothing when the display
        cannot be reached. The selection is owned when this returns. */
    static std::unique_ptr<PluginX11DragSelectionOwner> start (const std::string& displayName, unsigned long window,
                                                               const std::string& type, std::string data);

    /** Stops the thread and closes the connection, with which the ownership ends. */
    ~PluginX11DragSelectionOwner();

    PluginX11DragSelectionOwner (const PluginX11DragSelectionOwner&) = delete;
    PluginX11DragSelectionOwner& operator= (const PluginX11DragSelectionOwner&) = delete;

private:
    struct Connection;

    explicit PluginX11DragSelectionOwner (std::unique_ptr<Connection> connection);

    std::unique_ptr<Connection> connection;
};

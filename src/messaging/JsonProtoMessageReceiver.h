#pragma once

// What the receive loop of the byte form needs of the end it delivers to.
template<typename Envelope> class JsonProtoMessageReceiver {
public:
    // Asks the transport to close the connection this receiver serves.
    virtual void closeConnection() = 0;
    // Makes the call the envelope names.
    virtual void handleMessage(const Envelope &message) = 0;

protected:
    ~JsonProtoMessageReceiver() = default;
};

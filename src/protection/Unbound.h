#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

struct ub_ctx;
class UnboundAsyncQuery;

// One libunbound context in its threaded mode. The library answers in a
// thread of its own; its replies are collected on the Qt thread by polling
// while queries are pending, so every callback and signal runs here. The
// system's resolver configuration and hosts file never reach the context.
class Unbound : public QObject {
    Q_OBJECT

public:
    enum Error {
        ERROR_NONE = 0,
        ERROR_RESOLVER = 1,
        ERROR_OPERATION_CANCELLED = 2,
        ERROR_INVALID_REQUEST = 3,
    };
    Q_ENUM(Error)

    // DNS resource-record type codes.
    enum Type {
        A = 1,
        AAAA = 28,
        ANY = 255,
        CNAME = 5,
        MX = 15,
        NS = 2,
        PTR = 12,
        SRV = 33,
        TXT = 16,
    };
    Q_ENUM(Type)

    enum Class {
        CLASS_IN = 1,
    };
    Q_ENUM(Class)

    static constexpr int pollIntervalMs = 100;

    Unbound();
    ~Unbound() override;
    Unbound(const Unbound &) = delete;
    Unbound &operator=(const Unbound &) = delete;

    // To be called once, before the first query. No forwarders means the
    // library resolves from the root servers by itself.
    void setForwarders(const QList<QHostAddress> &forwarders);

    // Submits an A query; the query stays owned here and is deleted by the
    // first poll step after it has finished.
    UnboundAsyncQuery *resolveAsync(const QString &name);

public slots:
    // One poll step: runs the callbacks of arrived replies, then drops the
    // finished queries and stops polling when none is left.
    void processReplies();

private:
    QTimer m_pollTimer;
    std::vector<std::unique_ptr<UnboundAsyncQuery>> m_pending;
    ub_ctx *m_context = nullptr;
};

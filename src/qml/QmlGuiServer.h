/*
 * Wraps a site in a QObject so that list documents can bind to its values. Reads go through to the
 * held site, and the favourite is the one property documents can write: it goes to the settings,
 * back into the site and out as a signal.
 */
#pragma once

#include "model/ServerSiteDetails.h"

#include <QObject>
#include <QString>

// One row of the server list: a copy of a site, read by the documents.
class QmlGuiServer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString serverId READ serverId NOTIFY idChanged)
    Q_PROPERTY(QString cityName READ cityName NOTIFY cityNameChanged)
    Q_PROPERTY(QString countryName READ countryName NOTIFY countryNameChanged)
    Q_PROPERTY(QString flag READ flag NOTIFY flagChanged)
    Q_PROPERTY(QString flagSvg READ flagSvg NOTIFY flagChanged)
    Q_PROPERTY(QString hostAddress READ hostAddress NOTIFY hostAddressChanged)
    Q_PROPERTY(bool pinned READ pinned NOTIFY pinnedChanged)
    Q_PROPERTY(bool dedicated READ dedicated NOTIFY dedicatedChanged)
    Q_PROPERTY(bool wireGuardSupported READ wireGuardSupported NOTIFY wireGuardSupportedChanged)
    Q_PROPERTY(bool isPinnedEnabled READ isPinnedEnabled NOTIFY isPinnedEnabledChanged)
    Q_PROPERTY(bool favorite READ favorite WRITE setFavorite NOTIFY favoriteChanged)

public:
    // Takes no parent, so the creator decides how long the row lives.
    explicit QmlGuiServer(const ServerSiteDetails &site);

    // The reference points into this row and is valid only as long as the row exists.
    const ServerSiteDetails &serverSite() const { return m_site; }

    QString serverId() const;
    QString cityName() const;
    QString countryName() const;
    QString flag() const;
    QString flagSvg() const;
    QString hostAddress() const;
    bool pinned() const;
    bool dedicated() const;
    bool wireGuardSupported() const;
    bool isPinnedEnabled() const;
    bool favorite() const;
    // Writes the site's favourite key at once.
    void setFavorite(bool favorite);

signals:
    void idChanged();
    void cityNameChanged();
    void countryNameChanged();
    // Stands for both flag and flagSvg, as the second path is derived from the first.
    void flagChanged();
    void hostAddressChanged();
    void pinnedChanged();
    void dedicatedChanged();
    void wireGuardSupportedChanged();
    void isPinnedEnabledChanged();
    // Emitted by setFavorite on each call, even when the value was already the same.
    void favoriteChanged();

private:
    // Held by value, so a row does not depend on the lifetime of the site it was built from.
    ServerSiteDetails m_site;
};

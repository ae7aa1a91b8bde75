#pragma once

#include "web/AdvertisementsLoader.h"

#include <QSharedPointer>

#include <memory>

// Makes the announcement loader of a connection; a test hands its handler a
// creator of doubles.
class AdvertisementsLoaderCreator {
public:
    virtual ~AdvertisementsLoaderCreator() = default;

    virtual std::unique_ptr<AdvertisementsLoader> create(QNetworkAccessManager *manager,
        VpnFrontend *frontend, QSharedPointer<ConnectionParameters> parameters) const;
};

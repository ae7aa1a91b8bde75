/*
 * Hands each caller a new heap-allocated loader that the caller alone owns; the connection
 * parameters stay shared.
 */
#include "web/AdvertisementsLoaderCreator.h"

std::unique_ptr<AdvertisementsLoader> AdvertisementsLoaderCreator::create(
    QNetworkAccessManager *manager, VpnFrontend *frontend,
    QSharedPointer<ConnectionParameters> parameters) const
{
    return std::make_unique<AdvertisementsLoader>(manager, frontend, std::move(parameters));
}

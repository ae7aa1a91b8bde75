/*
 * Drives one announcement loader from tunnel events. State changes enter through onState(), which
 * dispatches them back to the matching method here, while the start failure and the termination
 * arrive directly. A tunnel may pass several of the stopping events on its way down, so stop() can
 * run repeatedly, also on a loader never started.
 */
#include "openvpn/AdvertisementsLoaderHandler.h"

#include "web/SecureNetworkAccessManager.h"

AdvertisementsLoaderHandler::AdvertisementsLoaderHandler(SecureNetworkAccessManager *manager,
    VpnFrontend &frontend, QSharedPointer<ConnectionParameters> parameters,
    const AdvertisementsLoaderCreator &creator)
    : m_loader(creator.create(manager, &frontend, std::move(parameters)))
{
}

AdvertisementsLoaderHandler::~AdvertisementsLoaderHandler()
{
    // Members are destroyed after this body, so the loader still exists here and is stopped before
    // its deletion.
    m_loader->stop();
}

void AdvertisementsLoaderHandler::onState(OpenVpnState &state)
{
    OpenVpnStateHandler::dispatch(*this, state);
}

void AdvertisementsLoaderHandler::onConnected(OpenVpnState &)
{
    m_loader->start();
}

void AdvertisementsLoaderHandler::onReconnecting(OpenVpnState &)
{
    m_loader->stop();
}

void AdvertisementsLoaderHandler::onExiting(OpenVpnState &)
{
    m_loader->stop();
}

void AdvertisementsLoaderHandler::onOpenVpnFailedToStart()
{
    m_loader->stop();
}

void AdvertisementsLoaderHandler::onOpenVpnTerminated()
{
    m_loader->stop();
}

#include "web/AdvertisementsLoader.h"

#include <QDebug>

AdvertisementsLoader::AdvertisementsLoader(QNetworkAccessManager *manager, VpnFrontend *frontend,
    QSharedPointer<ConnectionParameters> parameters)
    : m_manager(manager), m_frontend(frontend), m_parameters(std::move(parameters))
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &AdvertisementsLoader::checkAdvertisements);
}

AdvertisementsLoader::~AdvertisementsLoader()
{
    m_timer.stop();
}

void AdvertisementsLoader::start()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void AdvertisementsLoader::stop()
{
    m_timer.stop();
}

void AdvertisementsLoader::checkAdvertisements()
{
    qWarning() << "AdvertisementsLoader/checkAdvertisements: not built yet, no query sent";
}

// NetworkManager's names on the system bus, as far as the monitor uses them.
#pragma once

namespace Utils::Network::Names {

inline constexpr char kService[] = "org.freedesktop.NetworkManager";
inline constexpr char kManagerPath[] = "/org/freedesktop/NetworkManager";
inline constexpr char kManagerInterface[] = "org.freedesktop.NetworkManager";
inline constexpr char kDeviceInterface[] = "org.freedesktop.NetworkManager.Device";
inline constexpr char kWirelessInterface[] = "org.freedesktop.NetworkManager.Device.Wireless";
inline constexpr char kSettingsConnectionInterface[] = "org.freedesktop.NetworkManager.Settings.Connection";
inline constexpr char kActiveConnectionInterface[] = "org.freedesktop.NetworkManager.Connection.Active";

// "DeviceType" values of the kinds the panel lists.
inline constexpr int kEthernetType = 1;
inline constexpr int kWifiType = 2;

} // namespace Utils::Network::Names

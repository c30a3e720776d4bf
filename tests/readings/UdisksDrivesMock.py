#!/usr/bin/python3
"""A stand-in for udisksd on a test's own bus.

It publishes drives under /org/freedesktop/UDisks2 the way udisksd does (an
object manager with Drive, Drive.Ata and Block objects, InterfacesAdded,
InterfacesRemoved and PropertiesChanged), and takes its orders from the test
through org.calorix.Test.UdisksMock on the same connection:

  Claim() / Release()            take or give up the name org.freedesktop.UDisks2
  AddDrive(name, drive, ata, block)
                                 a drive object with the Drive and Drive.Ata
                                 properties given, and the whole-disk block
                                 device /dev/<block> that belongs to it
  SetAta(name, changed)          changes Drive.Ata properties, as udisksd's
                                 SMART refresh does
  RemoveDrive(name)              the drive and its block device go

Each order returns after the signals it causes were sent.
Usage: UdisksDrivesMock.py <bus address>
"""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.UDisks2"
ROOT = "/org/freedesktop/UDisks2"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"
PROPERTIES = "org.freedesktop.DBus.Properties"
DRIVE = "org.freedesktop.UDisks2.Drive"
ATA = "org.freedesktop.UDisks2.Drive.Ata"
BLOCK = "org.freedesktop.UDisks2.Block"
CONTROL = "org.calorix.Test.UdisksMock"


class Published(dbus.service.Object):
    """One object of the tree with its interfaces' properties."""

    def __init__(self, connection, path, interfaces):
        super().__init__(connection, path)
        self.path = path
        self.interfaces = interfaces

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.interfaces[interface][name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.interfaces.get(interface, {})

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass


class Manager(dbus.service.Object):
    def __init__(self, connection):
        super().__init__(connection, ROOT)
        self.bus = connection
        self.objects = {}

    @dbus.service.method(OBJECT_MANAGER, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return {path: published.interfaces for path, published in self.objects.items()}

    @dbus.service.signal(OBJECT_MANAGER, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, interfaces):
        pass

    @dbus.service.signal(OBJECT_MANAGER, signature="oas")
    def InterfacesRemoved(self, path, interfaces):
        pass

    def Publish(self, path, interfaces):
        self.objects[path] = Published(self.bus, path, interfaces)
        self.InterfacesAdded(dbus.ObjectPath(path), interfaces)

    def Unpublish(self, path):
        published = self.objects.pop(path, None)
        if published is None:
            return
        published.remove_from_connection()
        self.InterfacesRemoved(dbus.ObjectPath(path), dbus.Array(published.interfaces.keys(), "s"))

    @dbus.service.method(CONTROL)
    def Claim(self):
        self.bus.request_name(SERVICE, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)

    @dbus.service.method(CONTROL)
    def Release(self):
        self.bus.release_name(SERVICE)

    @dbus.service.method(CONTROL, in_signature="sa{sv}a{sv}s")
    def AddDrive(self, name, drive, ata, block):
        drivePath = ROOT + "/drives/" + name
        self.Publish(drivePath, {DRIVE: dbus.Dictionary(drive, signature="sv"),
                                 ATA: dbus.Dictionary(ata, signature="sv")})
        device = dbus.ByteArray(("/dev/" + block).encode() + b"\0")
        self.Publish(ROOT + "/block_devices/" + block,
                     {BLOCK: dbus.Dictionary({"Device": device,
                                              "PreferredDevice": device,
                                              "Drive": dbus.ObjectPath(drivePath)},
                                             signature="sv")})

    @dbus.service.method(CONTROL, in_signature="sa{sv}")
    def SetAta(self, name, changed):
        published = self.objects[ROOT + "/drives/" + name]
        published.interfaces[ATA].update(changed)
        published.PropertiesChanged(ATA, dbus.Dictionary(changed, signature="sv"),
                                    dbus.Array([], "s"))

    @dbus.service.method(CONTROL, in_signature="s")
    def RemoveDrive(self, name):
        drivePath = ROOT + "/drives/" + name
        for path, published in list(self.objects.items()):
            if published.interfaces.get(BLOCK, {}).get("Drive") == drivePath:
                self.Unpublish(path)
        self.Unpublish(drivePath)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    connection = dbus.bus.BusConnection(sys.argv[1])
    manager = Manager(connection)
    # Orders are taken once this name is owned; the test waits for it.
    connection.request_name(CONTROL, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    loop = GLib.MainLoop()
    loop.run()


if __name__ == "__main__":
    main()

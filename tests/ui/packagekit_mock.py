'''A small PackageKit for the engine-install tests (a python3-dbusmock template).

It answers CreateTransaction with a new transaction object that offers Resolve and
InstallPackages and, after the call has returned, emits Package, ErrorCode, PropertiesChanged
(Percentage) and Finished as the real service does. Parameters (JSON, "-p"):
  "packages": {"name": "installed" | "available"}  names not listed are unknown
  "install":  "success" (default) | "refuse" (not authorised) | "silent" (never finishes)
  "create":   "success" (default) | "refuse" (CreateTransaction answers an error)
Every call is written to the mock's log with its arguments.
'''

import dbus
from gi.repository import GLib
from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.PackageKit'
MAIN_OBJ = '/org/freedesktop/PackageKit'
MAIN_IFACE = 'org.freedesktop.PackageKit'
SYSTEM_BUS = True

TRANSACTION_IFACE = 'org.freedesktop.PackageKit.Transaction'
PROPERTIES_IFACE = 'org.freedesktop.DBus.Properties'
INFO_INSTALLED, INFO_AVAILABLE = 1, 2
EXIT_SUCCESS, EXIT_FAILED = 1, 2
ERROR_NOT_AUTHORIZED = 49


def _later(emit):
    def run():
        emit()
        return False
    GLib.idle_add(run)


def _finished(obj, code):
    obj.EmitSignal(TRANSACTION_IFACE, 'Finished', 'uu', [dbus.UInt32(code), dbus.UInt32(5)])


def load(mock, parameters):
    packages = dict(parameters.get('packages', {}))
    install_mode = parameters.get('install', 'success')
    create_mode = parameters.get('create', 'success')
    counter = {'n': 0}

    def resolve(obj, filters, names):
        def emit():
            for name in names:
                state = packages.get(str(name))
                if state is None:
                    continue
                info = INFO_INSTALLED if state == 'installed' else INFO_AVAILABLE
                package_id = f'{name};3.0.99-1;amd64;' + ('installed:debian' if info == INFO_INSTALLED else 'debian-stable')
                obj.EmitSignal(TRANSACTION_IFACE, 'Package', 'uss',
                               [dbus.UInt32(info), package_id, f'{name} summary'])
            _finished(obj, EXIT_SUCCESS)
        _later(emit)

    def install(obj, flags, ids):
        def emit():
            if install_mode == 'silent':
                return
            if install_mode == 'refuse':
                obj.EmitSignal(TRANSACTION_IFACE, 'ErrorCode', 'us',
                               [dbus.UInt32(ERROR_NOT_AUTHORIZED), 'Not authorized'])
                _finished(obj, EXIT_FAILED)
                return
            obj.EmitSignal(PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                           [TRANSACTION_IFACE, {'Percentage': dbus.UInt32(50, variant_level=1)}, []])
            for package_id in ids:
                packages[str(package_id).split(';')[0]] = 'installed'
            _finished(obj, EXIT_SUCCESS)
        _later(emit)

    def create_transaction(obj):
        if create_mode == 'refuse':
            raise dbus.exceptions.DBusException('Not allowed', name='org.freedesktop.PackageKit.Denied')
        counter['n'] += 1
        path = f'/{counter["n"]}_strimora'
        obj.AddObject(path, TRANSACTION_IFACE, {'Percentage': dbus.UInt32(101)}, [
            ('Resolve', 'tas', '', resolve),
            ('InstallPackages', 'tas', '', install),
        ])
        return dbus.ObjectPath(path)

    mock.AddMethod(MAIN_IFACE, 'CreateTransaction', '', 'o', create_transaction)

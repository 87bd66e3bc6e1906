<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>strimora</name>
    <message>
        <source>Недоступно: нет сетки серфинга каналов</source>
        <translation>Not available: no channel-surfing grid</translation>
    </message>
    <message>
        <source>Недоступно: панель не отделяется от видеоокна</source>
        <translation>Not available: the panel cannot be detached from the video window</translation>
    </message>
    <message>
        <source>Недоступно: нет записи из плеера</source>
        <translation>Not available: no recording from the player</translation>
    </message>
    <message>
        <source>Недоступно: нет фоновой записи</source>
        <translation>Not available: no background recording</translation>
    </message>
    <message>
        <source>Недоступно: нет скриншотов</source>
        <translation>Not available: no snapshots</translation>
    </message>
    <message>
        <source>Недоступно: нет переключения аудиодорожек</source>
        <translation>Not available: no audio-track switching</translation>
    </message>
    <message>
        <source>Недоступно: нет окна телепрограммы</source>
        <translation>Not available: no TV guide window</translation>
    </message>
    <message>
        <source>Недоступно: нет экранного меню</source>
        <translation>Not available: no on-screen display</translation>
    </message>
    <message>
        <source>Недоступно: нет автоматического сопоставления</source>
        <translation>Not available: no automatic guide matching</translation>
    </message>
    <message>
        <source>Недоступно: нет загрузки телепрограммы</source>
        <translation>Not available: no TV guide download</translation>
    </message>
    <message>
        <source>Недоступно: нет планировщика</source>
        <translation>Not available: no scheduler</translation>
    </message>
    <message>
        <source>Недоступно: нет отдельного окна просмотра</source>
        <translation>Not available: no separate viewing window</translation>
    </message>
    <message>
        <source>На полный экран</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>На другой монитор</source>
        <translation>To the other monitor</translation>
    </message>
    <message>
        <source>Серфинг каналов</source>
        <translation>Channel surfing</translation>
    </message>
    <message>
        <source>Поверх всех окон</source>
        <translation>Always on top</translation>
    </message>
    <message>
        <source>Список каналов</source>
        <translation>Channel list</translation>
    </message>
    <message>
        <source>Панель управления</source>
        <translation>Control panel</translation>
    </message>
    <message>
        <source>Видеоокно</source>
        <translation>Video window</translation>
    </message>
    <message>
        <source>Размер видеоокна</source>
        <translation>Video window size</translation>
    </message>
    <message>
        <source>Управление</source>
        <translation>Playback</translation>
    </message>
    <message>
        <source>Воспроизвести / Приостановить</source>
        <translation>Play / Pause</translation>
    </message>
    <message>
        <source>Остановить</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Записать / Остановить запись</source>
        <translation>Record / Stop recording</translation>
    </message>
    <message>
        <source>Записать в фоне / Остановить запись</source>
        <translation>Record in background / Stop recording</translation>
    </message>
    <message>
        <source>Сделать скриншот</source>
        <translation>Take a snapshot</translation>
    </message>
    <message>
        <source>Открыть файл</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>Открыть ссылку из буффера</source>
        <translation>Open address from clipboard</translation>
    </message>
    <message>
        <source>Громкость выше</source>
        <translation>Volume up</translation>
    </message>
    <message>
        <source>Громкость ниже</source>
        <translation>Volume down</translation>
    </message>
    <message>
        <source>Включить / Выключить звук</source>
        <translation>Mute / Unmute</translation>
    </message>
    <message>
        <source>Переключить аудио дорожку</source>
        <translation>Next audio track</translation>
    </message>
    <message>
        <source>Канал назад</source>
        <translation>Previous channel</translation>
    </message>
    <message>
        <source>Канал вперёд</source>
        <translation>Next channel</translation>
    </message>
    <message>
        <source>Предыдущий канал</source>
        <translation>Last watched channel</translation>
    </message>
    <message>
        <source>Телепрограмма</source>
        <translation>TV guide</translation>
    </message>
    <message>
        <source>Для текущего канала</source>
        <translation>For the current channel</translation>
    </message>
    <message>
        <source>Показать текущую передачу</source>
        <translation>Show the current programme</translation>
    </message>
    <message>
        <source>Автоматическое сопоставление</source>
        <translation>Automatic guide matching</translation>
    </message>
    <message>
        <source>Экспорт настроек</source>
        <translation>Export settings</translation>
    </message>
    <message>
        <source>Обновить телепрограмму</source>
        <translation>Update TV guide</translation>
    </message>
    <message>
        <source>Обновить список каналов</source>
        <translation>Update channel list</translation>
    </message>
    <message>
        <source>Планировщик</source>
        <translation>Scheduler</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Свернуть в трей</source>
        <translation>Minimise to tray</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Каналы</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>[ Каналы ]</source>
        <translation>[ Channels ]</translation>
    </message>
    <message>
        <source>0. Файл или поток</source>
        <translation>0. File or stream</translation>
    </message>
    <message>
        <source>Выбрать</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>В новом окне</source>
        <translation>In a new window</translation>
    </message>
    <message>
        <source>Записать в фоне</source>
        <translation>Record in background</translation>
    </message>
    <message>
        <source>5 минут</source>
        <translation>5 minutes</translation>
    </message>
    <message>
        <source>15 минут</source>
        <translation>15 minutes</translation>
    </message>
    <message>
        <source>30 минут</source>
        <translation>30 minutes</translation>
    </message>
    <message>
        <source>1 час</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>1,5 часа</source>
        <translation>1.5 hours</translation>
    </message>
    <message>
        <source>3 часа</source>
        <translation>3 hours</translation>
    </message>
    <message>
        <source>5 часов</source>
        <translation>5 hours</translation>
    </message>
    <message>
        <source>до остановки</source>
        <translation>until stopped</translation>
    </message>
    <message>
        <source>Фильтр</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Все каналы</source>
        <translation>All channels</translation>
    </message>
    <message>
        <source>Любимые каналы</source>
        <translation>Favourite channels</translation>
    </message>
    <message>
        <source>Свернуть всё</source>
        <translation>Collapse all</translation>
    </message>
    <message>
        <source>Развернуть всё</source>
        <translation>Expand all</translation>
    </message>
    <message>
        <source>Списки</source>
        <translation>Lists</translation>
    </message>
    <message>
        <source>Добавить</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Обновить и перезаписать настройки всех каналов</source>
        <translation>Update and overwrite the settings of all channels</translation>
    </message>
    <message>
        <source>Произошла остановка из-за </source>
        <translation>Stopped after </translation>
    </message>
    <message>
        <source>Остановка из-за </source>
        <translation>Stopping after </translation>
    </message>
    <message>
        <source> через </source>
        <translation> in </translation>
    </message>
    <message>
        <source> секунд</source>
        <translation> seconds</translation>
    </message>
    <message>
        <source>Файл или поток</source>
        <translation>File or stream</translation>
    </message>
    <message>
        <source>Яркость</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Контраст</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>Увеличение</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Канал недоступен</source>
        <translation>Channel unavailable</translation>
    </message>
    <message>
        <source>часов неактивности</source>
        <translation>hours of inactivity</translation>
    </message>
    <message>
        <source>Без группы</source>
        <translation>No group</translation>
    </message>
    <message>
        <source>Сервер требует имя пользователя и пароль:
%1</source>
        <translation>The server asks for a user name and password:
%1</translation>
    </message>
    <message>
        <source>Прокси-сервер требует имя пользователя и пароль:
%1</source>
        <translation>The proxy server asks for a user name and password:
%1</translation>
    </message>
    <message>
        <source>Сертификат сервера не прошёл проверку:
%1

%2</source>
        <translation>The server&apos;s certificate did not pass the check:
%1

%2</translation>
    </message>
    <message>
        <source>Ошибка соединения</source>
        <translation>Connection error</translation>
    </message>
    <message>
        <source>Имя пользователя</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>Пароль</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Громкость: </source>
        <translation>Volume: </translation>
    </message>
    <message>
        <source>Выберите канал в списке</source>
        <translation>Choose a channel in the list</translation>
    </message>
    <message>
        <source>Меню</source>
        <translation>Menu</translation>
    </message>
    <message>
        <source>Поиск канала</source>
        <translation>Find a channel</translation>
    </message>
    <message>
        <source>Выйти из полноэкранного режима</source>
        <translation>Leave full screen</translation>
    </message>
    <message>
        <source>Ещё каналов в списке: </source>
        <translation>More channels in the list: </translation>
    </message>
    <message>
        <source>Подключение…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>Воспроизведение</source>
        <translation>Playing</translation>
    </message>
    <message>
        <source>Пауза</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>Ошибка воспроизведения</source>
        <translation>Playback error</translation>
    </message>
    <message>
        <source>Strimora — загрузка…</source>
        <translation>Strimora — loading…</translation>
    </message>
    <message>
        <source>Загрузка списка каналов…</source>
        <translation>Loading the channel list…</translation>
    </message>
    <message>
        <source>Не удалось записать файл</source>
        <translation>Could not write the file</translation>
    </message>
    <message>
        <source>Запись возможна только через VLC</source>
        <translation>Recording works only through VLC</translation>
    </message>
    <message>
        <source>Подождите, предыдущая команда ещё идёт</source>
        <translation>Please wait, the previous command is still running</translation>
    </message>
    <message>
        <source>Не удалось запустить фоновую запись</source>
        <translation>Could not start the background recording</translation>
    </message>
    <message>
        <source>Запись: </source>
        <translation>Recording: </translation>
    </message>
    <message>
        <source>Запись остановлена: </source>
        <translation>Recording stopped: </translation>
    </message>
    <message>
        <source>Запись остановлена: на диске не осталось места.
</source>
        <translation>Recording stopped: the disk is full.
</translation>
    </message>
    <message>
        <source>Фоновая запись начата (</source>
        <translation>Background recording started (</translation>
    </message>
    <message>
        <source>Фоновая запись остановлена</source>
        <translation>Background recording stopped</translation>
    </message>
    <message>
        <source>Снимок сохранён</source>
        <translation>Snapshot saved</translation>
    </message>
    <message>
        <source>Не удалось сделать снимок</source>
        <translation>Could not take a snapshot</translation>
    </message>
    <message>
        <source>Идёт запись </source>
        <translation>Recording </translation>
    </message>
    <message>
        <source>Поиск пакетов VLC…</source>
        <translation>Looking up the VLC packages…</translation>
    </message>
    <message>
        <source>Установка пакетов VLC… (система может спросить пароль администратора)</source>
        <translation>Installing the VLC packages… (the system may ask for the administrator's password)</translation>
    </message>
    <message>
        <source>Обращение к службе установки пакетов…</source>
        <translation>Contacting the package installation service…</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Не удалось установить пакеты VLC через PackageKit (%1).
Установите их в терминале командой:</source>
        <translation>The VLC packages could not be installed through PackageKit (%1).
Install them in a terminal with:</translation>
    </message>
    <message>
        <source>Пакеты VLC установлены, движок запущен: воспроизведение доступно.</source>
        <translation>The VLC packages are installed and the engine has started: playback is available.</translation>
    </message>
    <message>
        <source>Пакеты VLC уже установлены, но движок не запускается. Переустановите их командой:</source>
        <translation>The VLC packages are already installed, but the engine does not start. Reinstall them with:</translation>
    </message>
    <message>
        <source>Пакеты VLC установлены. Перезапустите плеер, чтобы включить воспроизведение.</source>
        <translation>The VLC packages are installed. Restart the player to enable playback.</translation>
    </message>
    <message>
        <source>Модули VLC не запускаются!

Варианты :
   ДА - Установить пакеты VLC из репозитория системы (%1)
   НЕТ - Перейти на встроенный движок GStreamer и продолжить
   ОТМЕНА - Выход (ничего не делать)
</source>
        <translation>The VLC modules do not start!

Choices:
   YES - Install the VLC packages from the system's repository (%1)
   NO - Switch to the built-in GStreamer engine and continue
   CANCEL - Exit (do nothing)
</translation>
    </message>
</context>
</TS>

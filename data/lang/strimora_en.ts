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
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>ни VLC, ни GStreamer не открывают этот поток</source>
        <translation>neither VLC nor GStreamer opens this stream</translation>
    </message>
    <message>
        <source>VLC не открывает этот канал. Воспроизвести его через GStreamer?</source>
        <translation>VLC cannot open this channel. Play it through GStreamer?</translation>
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
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Если вы закроете программу, то слежение за<byte value="xd"/>заданиями планировщика будет прекращено.<byte value="xd"/><byte value="xd"/>Вы уверены что хотите выйти?</source>
        <translation>If you close the program, the scheduler<byte value="xd"/>tasks will no longer be watched.<byte value="xd"/><byte value="xd"/>Are you sure you want to exit?</translation>
    </message>
    <message>
        <source>ВНИМАНИЕ! В фоне работает %s процессов записи!<byte value="xd"/>Если вы закроете программу, то запись ПРОДОЛЖИТСЯ.<byte value="xd"/>Просмотреть или остановить процессы вы сможете<byte value="xd"/>только запустив программу снова!<byte value="xd"/><byte value="xd"/>Вы уверены что хотите выйти?</source>
        <translation>WARNING! %s background recordings are running!<byte value="xd"/>If you close the program, the recording WILL GO ON.<byte value="xd"/>You can view or stop them<byte value="xd"/>only by starting the program again!<byte value="xd"/><byte value="xd"/>Are you sure you want to exit?</translation>
    </message>
    <message>
        <source>   Нет информации</source>
        <translation>   No information</translation>
    </message>
    <message>
        <source>Запущено обновление телепрограммы</source>
        <translation>TV guide update started</translation>
    </message>
    <message>
        <source>Телепрограмма не изменилась</source>
        <translation>The TV guide has not changed</translation>
    </message>
    <message>
        <source>Ошибка при обновлении телепрограммы</source>
        <translation>TV guide update failed</translation>
    </message>
    <message>
        <source>Ошибка при обновлении списка каналов</source>
        <translation>Channel list update failed</translation>
    </message>
    <message>
        <source>Список каналов не изменился</source>
        <translation>The channel list has not changed</translation>
    </message>
    <message>
        <source>&lt;настройки по-умолчанию&gt;</source>
        <translation>&lt;default settings&gt;</translation>
    </message>
    <message>
        <source>Список каналов успешно обновлён (</source>
        <translation>Channel list updated (</translation>
    </message>
    <message>
        <source>Телепрограмма успешно обновлена (</source>
        <translation>TV guide updated (</translation>
    </message>
    <message>
        <source>Папка для записи не найдена:
</source>
        <translation>Recording folder not found:
</translation>
    </message>
    <message>
        <source>Имя папки для записи не должно содержать кавычки:
</source>
        <translation>The recording folder name must not contain quotes:
</translation>
    </message>
    <message>
        <source>В папку для записи нельзя записать файл:
</source>
        <translation>Cannot write a file to the recording folder:
</translation>
    </message>
    <message>
        <source>Понедельник</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Вторник</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Среда</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Четверг</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Пятница</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Суббота</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Воскресенье</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>января</source>
        <translation>January</translation>
    </message>
    <message>
        <source>февраля</source>
        <translation>February</translation>
    </message>
    <message>
        <source>марта</source>
        <translation>March</translation>
    </message>
    <message>
        <source>апреля</source>
        <translation>April</translation>
    </message>
    <message>
        <source>мая</source>
        <translation>May</translation>
    </message>
    <message>
        <source>июня</source>
        <translation>June</translation>
    </message>
    <message>
        <source>июля</source>
        <translation>July</translation>
    </message>
    <message>
        <source>августа</source>
        <translation>August</translation>
    </message>
    <message>
        <source>сентября</source>
        <translation>September</translation>
    </message>
    <message>
        <source>октября</source>
        <translation>October</translation>
    </message>
    <message>
        <source>ноября</source>
        <translation>November</translation>
    </message>
    <message>
        <source>декабря</source>
        <translation>December</translation>
    </message>
    <message>
        <source>Загружены первые %1 каналов, не загружено: %2</source>
        <translation>Loaded the first %1 channels, left out: %2</translation>
    </message>
    <message>
        <source>Недоступно со встроенным движком GStreamer</source>
        <translation>Not available with the built-in GStreamer engine</translation>
    </message>
    <message>
        <source>Загрузить этот файл как список каналов?</source>
        <translation>Load this file as the channel list?</translation>
    </message>
    <message>
        <source>Планировщик: запись не начата</source>
        <translation>Scheduler: the recording did not start</translation>
    </message>
    <message>
        <source>Нет звуковых дорожек</source>
        <translation>No audio tracks</translation>
    </message>
    <message>
        <source>Ожидание сети…</source>
        <translation>Waiting for the network…</translation>
    </message>
    <message>
        <source>Cписок не загружен! Повторить попытку?</source>
        <translation>The list was not loaded! Try again?</translation>
    </message>
    <message>
        <source>Адрес списка каналов не найден!</source>
        <translation>Channel list address not found!</translation>
    </message>
    <message>
        <source>Слишком много вложенных списков провайдеров!</source>
        <translation>Too many nested provider lists!</translation>
    </message>
    <message>
        <source>Выберите список</source>
        <translation>Choose a list</translation>
    </message>
    <message>
        <source>Адрес списка каналов (файл M3U)</source>
        <translation>Channel list address (M3U file)</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Провайдеры…</source>
        <translation>Providers…</translation>
    </message>
    <message>
        <source>Список фоновых записей : %1 процессов</source>
        <translation>Background recordings: %1 processes</translation>
    </message>
    <message>
        <source>Канал и файл</source>
        <translation>Channel and file</translation>
    </message>
    <message>
        <source>Размер и время</source>
        <translation>Size and time</translation>
    </message>
    <message>
        <source>Завершить</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Показать/Скрыть окно</source>
        <translation>Show/Hide window</translation>
    </message>
    <message>
        <source>У фоновой записи нет окна</source>
        <translation>A background recording has no window</translation>
    </message>
    <message>
        <source>Пульт ДУ: телефон или браузер в локальной сети</source>
        <translation>Remote control: a phone or browser on the local network</translation>
    </message>
    <message>
        <source>Сервер удалённого управления</source>
        <translation>Remote control server</translation>
    </message>
    <message>
        <source>Порт TCP и UDP; красный фон: сервер не запущен</source>
        <translation>TCP and UDP port; red background: the server is not running</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Выключение компьютера отклонено системой</source>
        <translation>The system refused to shut down the computer</translation>
    </message>
    <message>
        <source>Не удалось запустить команду: </source>
        <translation>Could not run the command: </translation>
    </message>
    <message>
        <source>Пн</source>
        <translation>Mon</translation>
    </message>
    <message>
        <source>Вт</source>
        <translation>Tue</translation>
    </message>
    <message>
        <source>Ср</source>
        <translation>Wed</translation>
    </message>
    <message>
        <source>Чт</source>
        <translation>Thu</translation>
    </message>
    <message>
        <source>Пт</source>
        <translation>Fri</translation>
    </message>
    <message>
        <source>Сб</source>
        <translation>Sat</translation>
    </message>
    <message>
        <source>Вс</source>
        <translation>Sun</translation>
    </message>
    <message>
        <source>Переключить канал</source>
        <translation>Switch channel</translation>
    </message>
    <message>
        <source>Обычная запись</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Запись в фоне</source>
        <translation>Record in background</translation>
    </message>
    <message>
        <source>Запись в фоне и включить записываемый канал</source>
        <translation>Record in background and play the recorded channel</translation>
    </message>
    <message>
        <source>Запись в фоне, остановить и свернуть</source>
        <translation>Record in background, stop and minimise</translation>
    </message>
    <message>
        <source>Запись в фоне и в режим ожидания</source>
        <translation>Record in background and go to standby</translation>
    </message>
    <message>
        <source>Выполнить команду</source>
        <translation>Run a command</translation>
    </message>
    <message>
        <source>Нажать на &quot;Стоп&quot;</source>
        <translation>Press &quot;Stop&quot;</translation>
    </message>
    <message>
        <source>Продолжать просмотр</source>
        <translation>Keep watching</translation>
    </message>
    <message>
        <source>Плеер в режим ожидания</source>
        <translation>Player to standby</translation>
    </message>
    <message>
        <source>Выйти из программы</source>
        <translation>Exit the program</translation>
    </message>
    <message>
        <source>Выключить компьютер</source>
        <translation>Shut down the computer</translation>
    </message>
    <message>
        <source>Ничего не делать (для фоновой записи)</source>
        <translation>Do nothing (for background recording)</translation>
    </message>
    <message>
        <source>Новая задача</source>
        <translation>New task</translation>
    </message>
    <message>
        <source>Включить планировщик</source>
        <translation>Enable the scheduler</translation>
    </message>
    <message>
        <source>Добавить задачу</source>
        <translation>Add task</translation>
    </message>
    <message>
        <source>Скопировать текущую задачу</source>
        <translation>Copy task</translation>
    </message>
    <message>
        <source>Удалить текущую задачу</source>
        <translation>Delete task</translation>
    </message>
    <message>
        <source>Установить текущую дату и время</source>
        <translation>Set current date and time</translation>
    </message>
    <message>
        <source>Название задачи</source>
        <translation>Task name</translation>
    </message>
    <message>
        <source>Время запуска</source>
        <translation>Start time</translation>
    </message>
    <message>
        <source>По дням недели</source>
        <translation>On weekdays</translation>
    </message>
    <message>
        <source>Действие</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>Канал</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>Дополнение к имени файла</source>
        <translation>File name suffix</translation>
    </message>
    <message>
        <source>Команда</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>( Длина</source>
        <translation>( Length</translation>
    </message>
    <message>
        <source>Время окончания</source>
        <translation>End time</translation>
    </message>
    <message>
        <source>В конце</source>
        <translation>At the end</translation>
    </message>
    <message>
        <source>Запускаться вместе с сеансом рабочего стола, следить за расписанием</source>
        <translation>Start with the desktop session and watch the schedule</translation>
    </message>
    <message>
        <source>Режим демонстрации (автопереключение каналов)</source>
        <translation>Demo mode (switch channels automatically)</translation>
    </message>
    <message>
        <source>Не удалось сохранить задачи: </source>
        <translation>Could not save the tasks: </translation>
    </message>
    <message>
        <source>Доступно обновление плеера</source>
        <translation>A player update is available</translation>
    </message>
    <message>
        <source>Проверять наличие обновлений</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Открыть страницу загрузки</source>
        <translation>Open the download page</translation>
    </message>
    <message>
        <source>Отчёты провайдеру</source>
        <translation>Reports to the provider</translation>
    </message>
    <message>
        <source>Разрешить отправку отчётов</source>
        <translation>Allow sending reports</translation>
    </message>
    <message>
        <source>Статистика просмотра (канал, время) отправляется на %1.</source>
        <translation>Viewing statistics (channel, time) are sent to %1.</translation>
    </message>
    <message>
        <source>Строки журнала плеера отправляются на %1.</source>
        <translation>Player log lines are sent to %1.</translation>
    </message>
    <message>
        <source>Пароли и ключи из адресов не отправляются.</source>
        <translation>Passwords and keys in addresses are not sent.</translation>
    </message>
    <message>
        <source>%1 ч</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>Сервис</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Изображение</source>
        <translation>Picture</translation>
    </message>
    <message>
        <source>Оттенок</source>
        <translation>Hue</translation>
    </message>
    <message>
        <source>Насыщенность</source>
        <translation>Saturation</translation>
    </message>
    <message>
        <source>Гамма</source>
        <translation>Gamma</translation>
    </message>
    <message>
        <source>Сбросить</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>Видео и звук</source>
        <translation>Video and audio</translation>
    </message>
    <message>
        <source>Деинтерлейсинг</source>
        <translation>Deinterlacing</translation>
    </message>
    <message>
        <source>Пропорции</source>
        <translation>Aspect ratio</translation>
    </message>
    <message>
        <source>Обрезать</source>
        <translation>Crop</translation>
    </message>
    <message>
        <source>ширина</source>
        <translation>width</translation>
    </message>
    <message>
        <source>высота</source>
        <translation>height</translation>
    </message>
    <message>
        <source>слева</source>
        <translation>left</translation>
    </message>
    <message>
        <source>сверху</source>
        <translation>top</translation>
    </message>
    <message>
        <source>Моно</source>
        <translation>Mono</translation>
    </message>
    <message>
        <source>Аудиодорожка</source>
        <translation>Audio track</translation>
    </message>
    <message>
        <source>Телепрограмма и логотип</source>
        <translation>TV guide and logo</translation>
    </message>
    <message>
        <source>Канал в телепрограмме</source>
        <translation>Channel in the TV guide</translation>
    </message>
    <message>
        <source>Сдвиг</source>
        <translation>Time shift</translation>
    </message>
    <message>
        <source>Логотип</source>
        <translation>Logo</translation>
    </message>
    <message>
        <source>Общие настройки для всех каналов</source>
        <translation>Settings common to all channels</translation>
    </message>
    <message>
        <source>Обрезка</source>
        <translation>Cropping</translation>
    </message>
    <message>
        <source>Интерфейс для многоадресных потоков или адрес UDP-прокси (хост:порт)</source>
        <translation>Interface for multicast streams, or a UDP proxy address (host:port)</translation>
    </message>
    <message>
        <source>Сетевой интерфейс</source>
        <translation>Network interface</translation>
    </message>
    <message>
        <source>Кэширование, мс</source>
        <translation>Caching, ms</translation>
    </message>
    <message>
        <source>Язык звука</source>
        <translation>Audio language</translation>
    </message>
    <message>
        <source>Устройство звука</source>
        <translation>Audio device</translation>
    </message>
    <message>
        <source>Использовать OpenGL</source>
        <translation>Use OpenGL</translation>
    </message>
    <message>
        <source>Аппаратное декодирование</source>
        <translation>Hardware decoding</translation>
    </message>
    <message>
        <source>Получать HLS и RTMP потоки через свой ретранслятор</source>
        <translation>Receive HLS and RTMP streams through the built-in relay</translation>
    </message>
    <message>
        <source>Обзор…</source>
        <translation>Browse…</translation>
    </message>
    <message>
        <source>Папка для записи</source>
        <translation>Recording folder</translation>
    </message>
    <message>
        <source>Язык интерфейса</source>
        <translation>Interface language</translation>
    </message>
    <message>
        <source>Язык интерфейса сменится при следующем запуске</source>
        <translation>The interface language changes at the next start</translation>
    </message>
    <message>
        <source>По умолчанию</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>Воспроизведение</source>
        <comment>settings page</comment>
        <translation>Playback</translation>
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
    <message>
        <source>Мультипросмотр</source>
        <translation>Multiview</translation>
    </message>
    <message>
        <source>2 × 2 канала</source>
        <translation>2 × 2 channels</translation>
    </message>
    <message>
        <source>3 × 3 канала</source>
        <translation>3 × 3 channels</translation>
    </message>
    <message>
        <source>Недоступно: нет одновременного просмотра каналов</source>
        <translation>Unavailable: no simultaneous viewing of channels</translation>
    </message>
</context>
</TS>

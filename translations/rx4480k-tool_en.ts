<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>TrendWindow</name>
    <message>
        <source>趋势图</source>
        <translation>Trend</translation>
    </message>
    <message>
        <source>自开始的时间 (s)</source>
        <translation>Time since start (s)</translation>
    </message>
    <message>
        <source>温度 (℃)</source>
        <translation>Temperature (℃)</translation>
    </message>
    <message>
        <source>湿度 (%RH)</source>
        <translation>Humidity (%RH)</translation>
    </message>
    <message>
        <source>拖动：放大所选时间；右键：缩小；滚轮：缩放；Shift+滚轮或 ←/→：平移；Home：全部。单击图例中的一项可显示或隐藏该曲线。</source>
        <translation>Drag: zoom into the time chosen; right click: zoom out; wheel: zoom; Shift+wheel or ←/→: pan; Home: all. Click an entry of the legend to show or hide its line.</translation>
    </message>
    <message>
        <source>温度</source>
        <translation>Temperatures</translation>
    </message>
    <message>
        <source>湿度</source>
        <translation>Humidities</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>从第一个回复显示到最新的，并跟随最新的回复（Home）</source>
        <translation>Show from the first reply to the newest and follow the newest (Home)</translation>
    </message>
    <message>
        <source>保存图片…</source>
        <translation>Save picture…</translation>
    </message>
    <message>
        <source>保存趋势图</source>
        <translation>Save the trend</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png)</source>
        <translation>PNG pictures (*.png)</translation>
    </message>
    <message>
        <source>正在记录到 %1（已写 %2 行）</source>
        <translation>Recording to %1 (%2 rows written)</translation>
    </message>
    <message>
        <source>%1#温度 %2 ℃</source>
        <translation>%1# temperature %2 ℃</translation>
    </message>
    <message>
        <source>%1#湿度 %2 %RH</source>
        <translation>%1# humidity %2 %RH</translation>
    </message>
    <message>
        <source>记录到 CSV 文件</source>
        <translation>Record to a CSV file</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>无法记录到 %1：%2</source>
        <translation>Cannot record to %1: %2</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop recording</translation>
    </message>
    <message>
        <source>开始记录…</source>
        <translation>Record…</translation>
    </message>
    <message>
        <source>记录已停止：%1</source>
        <translation>Recording stopped: %1</translation>
    </message>
    <message>
        <source>未在记录。“开始记录…”把此后的每个回复写入 CSV 文件（与记录器的列相同）。</source>
        <translation>Not recording. “Record…” writes every reply from then on to a CSV file (the logger’s columns).</translation>
    </message>
    <message>
        <source>无法保存图片到 %1</source>
        <translation>Cannot save the picture to %1</translation>
    </message>
    <message>
        <source>图片已保存到 %1</source>
        <translation>Picture saved to %1</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>你输入的设备地址格式有误!</source>
        <translation>The station address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的功能码格式有误!</source>
        <translation>The function code you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的数据长度格式有误!</source>
        <translation>The register count you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的起始地址格式有误!</source>
        <translation>The start address you entered is not valid!</translation>
    </message>
    <message>
        <source>你输入的数据长度格式有误,正确的值应该为1-%1!</source>
        <translation>The register count you entered is not valid; it must be 1 to %1!</translation>
    </message>
    <message>
        <source>请检查串口端口,串口端口%1无法打开!</source>
        <translation>Please check the serial port: COM%1 cannot be opened!</translation>
    </message>
    <message>
        <source>VEXO系统出错提示</source>
        <translation>VEXO system error</translation>
    </message>
    <message>
        <source>请选择端口</source>
        <translation>Please choose a port</translation>
    </message>
    <message>
        <source>所选的串行端口已被其他设备所使用!</source>
        <translation>The chosen serial port is in use by another device!</translation>
    </message>
    <message>
        <source>系统信息</source>
        <translation>System information</translation>
    </message>
    <message>
        <source>串口设置保存失败!</source>
        <translation>The port settings could not be saved!</translation>
    </message>
    <message>
        <source>串口设置保存成功</source>
        <translation>Port settings saved</translation>
    </message>
    <message>
        <source>系统提示</source>
        <translation>System message</translation>
    </message>
    <message>
        <source>打开串口出错，请确定串口是否已被占用</source>
        <translation>The serial port could not be opened; please check whether another program is using it</translation>
    </message>
    <message>
        <source>你输入的定时时长格式有误，应该为数字，值范围为50-60000!</source>
        <translation>The interval you entered is not valid; it must be a number from 50 to 60000!</translation>
    </message>
    <message>
        <source>%1#温度值</source>
        <translation>%1# Temp</translation>
    </message>
    <message>
        <source>%1#湿度值</source>
        <translation>%1# Hum.</translation>
    </message>
    <message>
        <source>串口设置</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>运行状态指示</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>MODBUS设置</source>
        <translation>MODBUS settings</translation>
    </message>
    <message>
        <source>设备ID修改操作(子功能号0x0B )</source>
        <translation>Device ID (sub-function 0x0B)</translation>
    </message>
    <message>
        <source>观察窗</source>
        <translation>Readings</translation>
    </message>
    <message>
        <source>数据查询操作</source>
        <translation>Data query</translation>
    </message>
    <message>
        <source>二次开发命令观察窗口</source>
        <translation>Request and reply, for developers</translation>
    </message>
    <message>
        <source>串口号</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>保存设置</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>数据采集通讯状态指示</source>
        <translation>Link status of the data acquisition</translation>
    </message>
    <message>
        <source>误码率</source>
        <translation>Error count: replies and missing readings</translation>
    </message>
    <message>
        <source>测试统计</source>
        <translation>Test count: requests sent</translation>
    </message>
    <message>
        <source>设备地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>功 能 码</source>
        <translation>Func.</translation>
    </message>
    <message>
        <source>超始地址</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>地址       </source>
        <translation>Addr.</translation>
    </message>
    <message>
        <source>读地址</source>
        <translation>Read ID</translation>
    </message>
    <message>
        <source>地址值范围为：1-63,由设备内部拔码开关决定设置地址</source>
        <translation>Address 1-63, set by the DIP switches inside the device</translation>
    </message>
    <message>
        <source>定时时长(ms)</source>
        <translation>Interval (ms)</translation>
    </message>
    <message>
        <source>单次</source>
        <translation>Read once</translation>
    </message>
    <message>
        <source>循环</source>
        <translation>Poll</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>发送命令:</source>
        <translation>Sent:</translation>
    </message>
    <message>
        <source>RX4480K MODBUS温湿度采集模块工具软件V14.11.10</source>
        <translation>RX4480K MODBUS Temperature and Humidity Module Tool V14.11.10</translation>
    </message>
    <message>
        <source>（见 README 的 &quot;Serial ports&quot; 一节）</source>
        <translation>(README, section &quot;Serial ports&quot;)</translation>
    </message>
    <message>
        <source>没有打开的端口。请选择一个：在端口列表中点选它的条目（此前列表显示的名称不算选择），或按“保存设置”打开所显示的端口，并保存供下次启动使用。rx4480k-tool --list-ports 列出每个端口对应的设备%1。</source>
        <translation>No port is open. Choose one: pick its entry in the port list (the name the list shows before that is no choice), or press Save to open the port shown and keep it for the next start. rx4480k-tool --list-ports tells which device each port is %1.</translation>
    </message>
    <message>
        <source>进程 PID %1</source>
        <translation>the process PID %1</translation>
    </message>
    <message>
        <source>程序 %1（PID %2）</source>
        <translation>the program %1 (PID %2)</translation>
    </message>
    <message>
        <source>（或以 %1 身份执行 rm %2）</source>
        <translation>(or, as %1, rm %2) </translation>
    </message>
    <message>
        <source>锁文件 %1</source>
        <translation>The lock file %1</translation>
    </message>
    <message>
        <source>锁文件 %1（所有者 %2）</source>
        <translation>The lock file %1 (owner %2)</translation>
    </message>
    <message>
        <source>重新选择 %1%2。</source>
        <translation>choose %1 again %2.</translation>
    </message>
    <message>
        <source>%1 表明 %2 占用着该设备，且它正在运行。请关闭那个程序，然后%3</source>
        <translation>%1 says that %2 holds the device, and it is running. Close that program and %3</translation>
    </message>
    <message>
        <source>%1 已过期：创建它的%2已不存在，也没有程序占用该设备。Qt 在有权删除时会自行删除过期的锁文件；这个文件只有它的所有者或 root 才能删除。请删除它：%3然后%4</source>
        <translation>%1 is stale: %2, which took it, is gone, and no program holds the device. Qt removes a stale lock file itself when it may delete it; this one only its owner or root may delete. Remove it:%3and %4</translation>
    </message>
    <message>
        <source>%1 由主机 %3 上的%2创建，而不是本机；本机无法判断那个程序是否仍占用该设备。若没有，请删除该文件：%4然后%5</source>
        <translation>%1 was taken by %2 on the host %3, not on this one, which cannot tell whether that program still holds the device. If it does not, remove the file:%4and %5</translation>
    </message>
    <message>
        <source>%1 锁住了该设备，却没有指明进程（它的第一行不是 PID，或无法读取）。若没有程序使用该设备，请删除该文件：%2然后%3</source>
        <translation>%1 keeps the device locked but names no process (its first line is no PID, or it cannot be read). If no program uses the device, remove the file:%2and %3</translation>
    </message>
    <message>
        <source>设备：%1（%2，链接 %3）</source>
        <translation>Device: %1 (%2, the link %3)</translation>
    </message>
    <message>
        <source>设备：%1（%2：没有链接 %3）</source>
        <translation>Device: %1 (%2: there is no link %3)</translation>
    </message>
    <message>
        <source>设备：%1</source>
        <translation>Device: %1</translation>
    </message>
    <message>
        <source>你无权打开该设备。串口设备属于 dialout 组，用以下命令把自己加入一次：
    sudo usermod -aG dialout &quot;$USER&quot;
然后重新登录%1。</source>
        <translation>You may not open the device. Serial devices belong to the group dialout: add yourself once with
    sudo usermod -aG dialout &quot;$USER&quot;
and log in again %1.</translation>
    </message>
    <message>
        <source>Windows 拒绝打开该端口，可能有其他程序占用着它。请关闭那个程序，然后重新选择 %1。</source>
        <translation>Windows refused the port; another program may hold it. Close that program and choose %1 again.</translation>
    </message>
    <message>
        <source>另一个程序占用着该设备（打开的端口或它的锁文件）。请关闭那个程序，然后重新选择 %1%2。</source>
        <translation>Another program holds the device (an open port or its lock file). Close that program and choose %1 again %2.</translation>
    </message>
    <message>
        <source>设备不存在。若用 USB 适配器，请把 %1 链接到它（%2）%3。</source>
        <translation>The device does not exist. For a USB adapter, link %1 to it (%2) %3.</translation>
    </message>
    <message>
        <source>没有这个端口。请检查适配器及其在设备管理器中的 COM 号。</source>
        <translation>There is no such port. Check the adapter and its COM number in the Device Manager.</translation>
    </message>
    <message>
        <source>设备不接受该波特率或线路设置。请选择其他波特率，然后按“保存设置”。</source>
        <translation>The device does not take the baud rate or the line settings. Choose another rate and press Save.</translation>
    </message>
    <message>
        <source>无法使用该设备。请重新选择端口；若仍然失败，请检查适配器及其电缆。</source>
        <translation>The device could not be used. Choose the port again; if it keeps failing, check the adapter and its cable.</translation>
    </message>
    <message>
        <source>原因：%1</source>
        <translation>Reason: %1</translation>
    </message>
    <message>
        <source>端口打开时设备断开了（适配器被拔出？）。请重新插上，并在端口列表中选择 %1。</source>
        <translation>The device went away while the port was open (an adapter unplugged?). Plug it in again and choose %1 in the port list.</translation>
    </message>
    <message>
        <source>链接指向的设备不存在。请插上适配器，或把链接指向该设备（%1），然后重新选择 %2%3。</source>
        <translation>The link points to a device that does not exist. Plug the adapter in, or point the link at the device (%1), then choose %2 again %3.</translation>
    </message>
    <message>
        <source>%1 不是串口设备。请把链接指向一个串口设备（%2）%3。</source>
        <translation>%1 is not a serial device. Point the link at one (%2) %3.</translation>
    </message>
    <message>
        <source>%1 已打开：%2，%3 波特。选择其他条目可更换端口；“保存设置”保存端口和波特率，供下次启动使用。</source>
        <translation>%1 is open: %2, %3 baud. Pick another entry to change the port; Save keeps the port and the rate for the next start.</translation>
    </message>
    <message>
        <source>网关拒绝了连接、未能及时接受连接、断开了连接，或不使用 Modbus TCP。请确认网关已开机，且能通过该地址和端口访问，然后在端口列表中重新选择 %1。要让 %1 指向别处：rx4480k-tool --link %1 rtu+tcp://HOST:PORT（或 tcp://HOST[:PORT]）。</source>
        <translation>The gateway refused the connection, did not take it in time, dropped it, or does not speak Modbus TCP. Check that it is on and reachable at that address and port, then choose %1 again in the port list. To point %1 elsewhere: rx4480k-tool --link %1 rtu+tcp://HOST:PORT (or tcp://HOST[:PORT]).</translation>
    </message>
    <message>
        <source>端口保持关闭，因为其他程序看不到它的锁文件。请让本程序能写入 /run/lock：在 systemd 下，给服务加上 ReadWritePaths=/run/lock；其他情况请询问管理员%1。</source>
        <translation>The port stays closed, for no other program would see its lock file. Let this program write /run/lock: under systemd, ReadWritePaths=/run/lock in the service; elsewhere, ask the administrator %1.</translation>
    </message>
    <message>
        <source>没有端口 %1：端口号须为 %2 到 %3。</source>
        <translation>There is no port %1: port numbers go from %2 to %3.</translation>
    </message>
    <message>
        <source>另一个程序正在使用该端口。请关闭那个程序，然后重新选择 %1。</source>
        <translation>Another program is using the port. Close that program, then choose %1 again.</translation>
    </message>
    <message>
        <source>Ctrl+T</source>
        <translation>Ctrl+T</translation>
    </message>
    <message>
        <source>趋势图：右键单击此处，或按 Ctrl+T</source>
        <translation>Trend: right-click here, or press Ctrl+T</translation>
    </message>
    <message>
        <source>趋势图…</source>
        <translation>Trend…</translation>
    </message>
    <message>
        <source>%1：没有设备</source>
        <translation>%1: no device</translation>
    </message>
    <message>
        <source>%1：网关 %2</source>
        <translation>%1: gateway %2</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
</context>
</TS>

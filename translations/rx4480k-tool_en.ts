<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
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
        <source>你输入的数据长度格式有误,正确的值应该为1-24!</source>
        <translation>The register count you entered is not valid; it must be 1 to 24!</translation>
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
</context>
</TS>

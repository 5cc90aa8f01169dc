<?xml version="1.0" encoding="ISO-8859-1"?>
<!-- Shows a Rigscope report as an HTML page: an overview of the machine against the game's
     requirements, then one section per part of the report, with headers that fold their
     details away. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="iso-8859-1" indent="no"
              doctype-public="-//W3C//DTD HTML 4.01 Transitional//EN"/>
  <xsl:strip-space elements="*"/>

  <xsl:attribute-set name="datatable">
    <xsl:attribute name="cellpadding">2</xsl:attribute>
    <xsl:attribute name="cellspacing">0</xsl:attribute>
    <xsl:attribute name="border">0</xsl:attribute>
  </xsl:attribute-set>
  <xsl:attribute-set name="entitytable">
    <xsl:attribute name="cellpadding">3</xsl:attribute>
    <xsl:attribute name="cellspacing">1</xsl:attribute>
    <xsl:attribute name="border">0</xsl:attribute>
  </xsl:attribute-set>
  <xsl:attribute-set name="compacttable">
    <xsl:attribute name="cellpadding">0</xsl:attribute>
    <xsl:attribute name="cellspacing">0</xsl:attribute>
    <xsl:attribute name="border">0</xsl:attribute>
  </xsl:attribute-set>
  <xsl:attribute-set name="toggle">
    <xsl:attribute name="onclick">rsToggle(this)</xsl:attribute>
    <xsl:attribute name="onmouseover">this.style.backgroundColor='#C0C1C4'</xsl:attribute>
    <xsl:attribute name="onmouseout">this.style.backgroundColor='#DBE0E5'</xsl:attribute>
    <xsl:attribute name="unselectable">on</xsl:attribute>
    <xsl:attribute name="style">cursor: pointer; user-select: none;</xsl:attribute>
  </xsl:attribute-set>

  <!-- An element name as a label: underscores become blanks. -->
  <xsl:template name="label">
    <xsl:param name="name" select="local-name()"/>
    <xsl:value-of select="translate($name, '_', ' ')"/>
  </xsl:template>

  <!-- A toggle header row; main headers belong to the page's main table. -->
  <xsl:template name="header">
    <xsl:param name="title"/>
    <xsl:param name="main" select="false()"/>
    <tr>
      <th xsl:use-attribute-sets="toggle">
        <xsl:attribute name="class">
          <xsl:choose>
            <xsl:when test="$main">main</xsl:when>
            <xsl:otherwise>sub</xsl:otherwise>
          </xsl:choose>
        </xsl:attribute>
        <img src="Images/opened.gif" class="toggle" alt="" width="9" height="9"/>
        <xsl:text>&#160;</xsl:text>
        <xsl:value-of select="$title"/>
      </th>
    </tr>
  </xsl:template>

  <!-- A name-and-value list of the elements that hold text. -->
  <xsl:template name="list">
    <xsl:param name="nodes"/>
    <table xsl:use-attribute-sets="compacttable">
      <xsl:for-each select="$nodes[string(.) != '']">
        <tr>
          <td class="valuename">
            <xsl:call-template name="label"/>
            <xsl:text>&#160;</xsl:text>
          </td>
          <td class="dyndata">
            <xsl:value-of select="."/>
            <xsl:text>&#160;&#160;&#160;</xsl:text>
          </td>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <!-- A list in c columns of ceil(n / c) consecutive elements each. -->
  <xsl:template name="columns">
    <xsl:param name="nodes"/>
    <xsl:param name="count" select="2"/>
    <xsl:param name="column" select="1"/>
    <xsl:variable name="shown" select="$nodes[string(.) != '']"/>
    <xsl:variable name="per" select="ceiling(count($shown) div $count)"/>
    <td>
      <xsl:call-template name="list">
        <xsl:with-param name="nodes"
                        select="$shown[position() &gt; ($column - 1) * $per and position() &lt;= $column * $per]"/>
      </xsl:call-template>
    </td>
    <xsl:if test="$column &lt; $count">
      <xsl:call-template name="columns">
        <xsl:with-param name="nodes" select="$nodes"/>
        <xsl:with-param name="count" select="$count"/>
        <xsl:with-param name="column" select="$column + 1"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>

  <xsl:template match="/System_Info">
    <html>
      <head>
        <meta http-equiv="Content-Type" content="text/html; charset=ISO-8859-1"/>
        <meta http-equiv="Pragma" content="no-cache"/>
        <meta http-equiv="Cache-Control" content="no-cache"/>
        <title>Rigscope</title>
        <script type="text/javascript"><![CDATA[
if (window.location.hostname) {
  var base = document.createElement('base');
  base.href = window.location.protocol + '//' + window.location.host + '/sa/global/xslt/';
  document.getElementsByTagName('head')[0].appendChild(base);
}
function rsTable(node) {
  while (node && node.tagName != 'TABLE') node = node.parentNode;
  return node;
}
function rsImage(header) {
  return header.getElementsByTagName('img')[0];
}
function rsIsOpen(img) {
  return img.getAttribute('src').indexOf('opened') >= 0;
}
function rsSet(header, open) {
  var img = rsImage(header);
  img.setAttribute('src', open ? 'Images/opened.gif' : 'Images/closed.gif');
  var table = rsTable(header);
  for (var i = 0; i < table.rows.length; i++) {
    if (table.rows[i].className == 'hide') table.rows[i].style.display = open ? '' : 'none';
  }
}
function rsToggle(header) {
  rsSet(header, !rsIsOpen(rsImage(header)));
}
function rsHeaders() {
  var all = document.getElementsByTagName('th'), out = [];
  for (var i = 0; i < all.length; i++) if (all[i].getAttribute('onclick')) out.push(all[i]);
  return out;
}
function rsAll(open) {
  var h = rsHeaders();
  for (var i = 0; i < h.length; i++) rsSet(h[i], open);
  return false;
}
function rsSummary() {
  var h = rsHeaders();
  for (var i = 0; i < h.length; i++) rsSet(h[i], h[i].className == 'main');
  return false;
}
]]></script>
        <link rel="stylesheet" type="text/css" href="Rigscope.css"/>
      </head>
      <body bgcolor="#f5f5f5" leftmargin="3" topmargin="3" marginwidth="3" marginheight="3"
            onload="rsSummary()">
        <table width="100%" xsl:use-attribute-sets="compacttable">
          <tr>
            <td background="Images/logo_corvaneb.gif">
              <img src="Images/logo_corvane.gif" alt="Rigscope"/>
            </td>
          </tr>
        </table>
        <table id="overlord" width="100%" xsl:use-attribute-sets="entitytable">
          <tr>
            <td width="200" class="clear">
              <a href="#" onclick="return rsSummary()">Summary</a><br/>
              <a href="#" onclick="return rsAll(true)">Open All</a><br/>
              <a href="#" onclick="return rsAll(false)">Close All</a>
            </td>
            <td>
              <xsl:call-template name="overview"/>
              <xsl:for-each select="*[string(.) != ''][not(self::Version or self::Installation_ID or self::OEM_ID)]">
                <table width="100%" xsl:use-attribute-sets="entitytable">
                  <xsl:call-template name="header">
                    <xsl:with-param name="title">
                      <xsl:call-template name="label"/>
                    </xsl:with-param>
                    <xsl:with-param name="main" select="true()"/>
                  </xsl:call-template>
                  <tr class="hide">
                    <td>
                      <xsl:apply-templates select="." mode="section"/>
                    </td>
                  </tr>
                </table>
              </xsl:for-each>
            </td>
          </tr>
        </table>
        <p class="disclaimer">Rigscope</p>
      </body>
    </html>
  </xsl:template>

  <xsl:template name="overview">
    <xsl:variable name="cpu" select="CPU_Info/Processor[1]"/>
    <xsl:variable name="display" select="DirectX_Info/DirectDraw_Info/Display_Device[1]"/>
    <xsl:variable name="sound" select="DirectX_Info/DirectSound_Info/Sound_Device[1]"/>
    <table width="100%" xsl:use-attribute-sets="entitytable">
      <xsl:call-template name="header">
        <xsl:with-param name="title">System Overview / Comparison</xsl:with-param>
        <xsl:with-param name="main" select="true()"/>
      </xsl:call-template>
      <tr class="hide">
        <td>
          <table width="100%" xsl:use-attribute-sets="datatable">
            <tr>
              <th>&#160;</th>
              <th>Your System</th>
              <th>&#160;</th>
              <th>Game Requirements</th>
            </tr>
            <xsl:call-template name="row">
              <xsl:with-param name="name">Operating System</xsl:with-param>
              <xsl:with-param name="value" select="string(Operating_System_Info/Version)"/>
            </xsl:call-template>
            <xsl:call-template name="row">
              <xsl:with-param name="name">System Memory</xsl:with-param>
              <xsl:with-param name="value" select="string(Memory_Info/Total_System_Memory)"/>
            </xsl:call-template>
            <xsl:call-template name="row">
              <xsl:with-param name="name">Processor</xsl:with-param>
              <xsl:with-param name="value" select="concat($cpu/Vendor, ' ', $cpu/Type, ' ', $cpu/Clock_Speed)"/>
            </xsl:call-template>
            <xsl:call-template name="row">
              <xsl:with-param name="name">DirectX Version</xsl:with-param>
              <xsl:with-param name="value" select="string(DirectX_Info/Version/Version)"/>
            </xsl:call-template>
            <xsl:call-template name="row">
              <xsl:with-param name="name">Primary Display Device</xsl:with-param>
              <xsl:with-param name="value" select="string($display/Name)"/>
            </xsl:call-template>
            <xsl:call-template name="row">
              <xsl:with-param name="name">Display Memory</xsl:with-param>
              <xsl:with-param name="value" select="string($display/Memory/Video_Memory)"/>
            </xsl:call-template>
            <xsl:call-template name="row">
              <xsl:with-param name="name">Display Driver Version</xsl:with-param>
              <xsl:with-param name="value" select="string($display/Driver/Version)"/>
              <xsl:with-param name="marked" select="true()"/>
            </xsl:call-template>
            <xsl:call-template name="row">
              <xsl:with-param name="name">Primary Sound Device</xsl:with-param>
              <xsl:with-param name="value" select="string($sound/Name)"/>
            </xsl:call-template>
            <xsl:call-template name="row">
              <xsl:with-param name="name">Sound Driver Version</xsl:with-param>
              <xsl:with-param name="value" select="string($sound/Driver/Version)"/>
              <xsl:with-param name="marked" select="true()"/>
            </xsl:call-template>
          </table>
        </td>
      </tr>
    </table>
  </xsl:template>

  <xsl:template name="row">
    <xsl:param name="name"/>
    <xsl:param name="value"/>
    <xsl:param name="marked" select="false()"/>
    <tr>
      <td class="valuename"><xsl:value-of select="$name"/></td>
      <td class="dyndata"><xsl:value-of select="$value"/></td>
      <td>
        <xsl:if test="$marked">
          <img src="Images/icon_info.gif" alt="" width="16" height="16"/>
        </xsl:if>
      </td>
      <td class="dyndata">
        <xsl:if test="$marked">--</xsl:if>
      </td>
    </tr>
  </xsl:template>

  <xsl:template match="Operating_System_Info" mode="section">
    <h3><xsl:value-of select="Version"/></h3>
  </xsl:template>

  <xsl:template match="Memory_Info" mode="section">
    <table xsl:use-attribute-sets="datatable">
      <tr>
        <xsl:call-template name="columns">
          <xsl:with-param name="nodes" select="*"/>
        </xsl:call-template>
      </tr>
    </table>
  </xsl:template>

  <xsl:template match="CPU_Info" mode="section">
    <xsl:for-each select="Processor">
      <table width="100%" xsl:use-attribute-sets="entitytable">
        <xsl:call-template name="header">
          <xsl:with-param name="title"
                          select="concat('Processor ', position(), '/', count(../Processor))"/>
        </xsl:call-template>
        <tr class="hide">
          <td>
            <h3><xsl:value-of select="concat(Vendor, ' ', Type, ' ', Clock_Speed)"/></h3>
            <table xsl:use-attribute-sets="datatable">
              <tr>
                <xsl:call-template name="columns">
                  <xsl:with-param name="nodes" select="Features/*"/>
                </xsl:call-template>
              </tr>
            </table>
            <table xsl:use-attribute-sets="datatable">
              <tr>
                <th>Extended Features</th>
                <th>Cache</th>
              </tr>
              <tr>
                <td>
                  <xsl:call-template name="list">
                    <xsl:with-param name="nodes" select="Extended_Features/*"/>
                  </xsl:call-template>
                </td>
                <td>
                  <xsl:call-template name="list">
                    <xsl:with-param name="nodes" select="Cache/*"/>
                  </xsl:call-template>
                </td>
              </tr>
            </table>
          </td>
        </tr>
      </table>
    </xsl:for-each>
  </xsl:template>

  <xsl:template match="DirectX_Info" mode="section">
    <table xsl:use-attribute-sets="datatable">
      <tr>
        <xsl:call-template name="columns">
          <xsl:with-param name="nodes" select="Version/*"/>
          <xsl:with-param name="count" select="1"/>
        </xsl:call-template>
      </tr>
    </table>
    <xsl:for-each select="DirectDraw_Info/Display_Device">
      <table width="100%" xsl:use-attribute-sets="entitytable">
        <xsl:call-template name="header">
          <xsl:with-param name="title"
                          select="concat('Display Device ', position(), '/', count(../Display_Device))"/>
        </xsl:call-template>
        <tr class="hide">
          <td>
            <h3>
              <xsl:value-of select="concat(Name, ' Memory: ', Memory/Video_Memory, ' Driver: ', Driver/Version)"/>
            </h3>
            <table xsl:use-attribute-sets="datatable">
              <tr>
                <th>Device</th>
                <th>Memory</th>
                <th>Driver</th>
              </tr>
              <tr>
                <td>
                  <xsl:call-template name="list">
                    <xsl:with-param name="nodes" select="*[not(self::Memory or self::Driver)]"/>
                  </xsl:call-template>
                </td>
                <td>
                  <xsl:call-template name="list">
                    <xsl:with-param name="nodes" select="Memory/*"/>
                  </xsl:call-template>
                </td>
                <td>
                  <xsl:call-template name="list">
                    <xsl:with-param name="nodes" select="Driver/*"/>
                  </xsl:call-template>
                </td>
              </tr>
            </table>
          </td>
        </tr>
      </table>
    </xsl:for-each>
    <xsl:for-each select="DirectSound_Info/Sound_Device">
      <table width="100%" xsl:use-attribute-sets="entitytable">
        <xsl:call-template name="header">
          <xsl:with-param name="title"
                          select="concat('Sound Device ', position(), '/', count(../Sound_Device))"/>
        </xsl:call-template>
        <tr class="hide">
          <td>
            <h3><xsl:value-of select="concat(Name, ' Driver: ', Driver/Version)"/></h3>
            <table xsl:use-attribute-sets="datatable">
              <tr>
                <th>Device</th>
                <th>Driver</th>
              </tr>
              <tr>
                <td>
                  <xsl:call-template name="list">
                    <xsl:with-param name="nodes" select="*[not(self::Driver)]"/>
                  </xsl:call-template>
                </td>
                <td>
                  <xsl:call-template name="list">
                    <xsl:with-param name="nodes" select="Driver/*"/>
                  </xsl:call-template>
                </td>
              </tr>
            </table>
          </td>
        </tr>
      </table>
    </xsl:for-each>
  </xsl:template>

  <!-- Sections of other elements: their leaves as one list. -->
  <xsl:template match="*" mode="section">
    <xsl:call-template name="list">
      <xsl:with-param name="nodes" select=".//*[not(*)]"/>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
